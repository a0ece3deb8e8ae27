// The opacity shortcuts reach every window as broadcast events; each window
// applies them to its own copy of the theme store.

import { AppearanceService } from '../shell/services/appearance';
import { log } from '../shell/frontendLog';
import { useSubscriptions } from '../shell/subscriptions';
import { useThemeStore } from './themeStore';

export const OPACITY_TOGGLE_THRESHOLD = 35;
export const OPACITY_TOGGLE_LOW = 20;
export const OPACITY_TOGGLE_HIGH = 90;
export const OPACITY_STEP = 10;

/** Light windows become see-through, see-through ones nearly solid. */
export function toggledOpacity(current: number): number {
  return current > OPACITY_TOGGLE_THRESHOLD ? OPACITY_TOGGLE_LOW : OPACITY_TOGGLE_HIGH;
}

/** One step in the payload's direction, within 0..100; null when the payload has no direction. */
export function adjustedOpacity(current: number, payload: unknown): number | null {
  if (typeof payload !== 'number' || !Number.isFinite(payload)) return null;
  const sign = Math.sign(payload);
  if (sign === 0) return null;
  return Math.min(100, Math.max(0, current + sign * OPACITY_STEP));
}

export function useBackgroundOpacityShortcuts(): void {
  useSubscriptions((add) => {
    add(
      AppearanceService.onToggleBackgroundOpacity(() => {
        const store = useThemeStore.getState();
        const value = toggledOpacity(store.backgroundOpacity);
        store.setBackgroundOpacity(value);
        log.debug('🎨 Background opacity toggled via shortcut:', { value });
      }),
      'toggle-background-opacity',
    );
    add(
      AppearanceService.onAdjustBackgroundOpacity((payload) => {
        const store = useThemeStore.getState();
        const value = adjustedOpacity(store.backgroundOpacity, payload);
        if (value === null) return;
        store.setBackgroundOpacity(value);
        log.debug('🎨 Background opacity adjusted via shortcut:', { value });
      }),
      'adjust-background-opacity',
    );
  }, []);
}
