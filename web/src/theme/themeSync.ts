// "theme-sync" carries one window's theme to the others. Each page signs its
// broadcasts with its own source id and a counter, so a page drops its own
// echo and any broadcast older than one it already applied from that page.

import type { Theme, ThemeMode } from './themes';

export { THEME_SYNC_EVENT } from '../shell/services/appearance';

export interface ThemeSyncPayload {
  currentTheme: Theme;
  currentMode: ThemeMode;
  backgroundOpacity?: number;
  backgroundBlurEnabled?: boolean;
  customThemes: Theme[];
  sourceId: string;
  sequence: number;
}

export const PAGE_SOURCE_ID = Math.random().toString(36).slice(2, 12);

let sequence = 0;

export function nextSequence(): number {
  sequence += 1;
  return sequence;
}

export class ThemeSyncFilter {
  private readonly lastSeen = new Map<string, number>();

  constructor(private readonly ownSourceId: string) {}

  /** Whether to apply this broadcast; remembers its sequence when it is taken. */
  accept(payload: Pick<ThemeSyncPayload, 'sourceId' | 'sequence'>): boolean {
    if (payload.sourceId === this.ownSourceId) return false;
    if (typeof payload.sequence !== 'number') return false;
    const last = this.lastSeen.get(payload.sourceId);
    if (last !== undefined && payload.sequence <= last) return false;
    this.lastSeen.set(payload.sourceId, payload.sequence);
    return true;
  }
}
