// What the HUB believes about the windows it opens. A click records its own
// outcome at once; the visibility events then set each flag to what the core
// really did, so a window closed or opened elsewhere (its own close button, a
// shortcut) gets the right command on the next click.

import { log } from '../../shell/frontendLog';
import { WindowsService } from '../../shell/services/windows';

export const HUB_CLICK_GUARD_MS = 300;

export interface HubOpenFlags {
  listen: boolean;
  input: boolean;
  panel: boolean;
  notes: boolean;
}

export interface HubActions {
  handleListenClick(): Promise<void>;
  handleInputClick(): Promise<void>;
  handlePanelClick(): Promise<void>;
  handleNotesClick(): Promise<void>;
  handleInputClose(): Promise<void>;
  handlePanelClose(): Promise<void>;
  handleNotesClose(): Promise<void>;
  handleListenWindowClose(): Promise<void>;
  handleQuit(): Promise<void>;
  /** Records what a "window-visibility-changed" event reports. */
  windowVisibilityChanged(window: string, visible: boolean): void;
  readonly flags: Readonly<HubOpenFlags>;
}

// One guard per window kind for the whole page, whoever calls the action.
const lastAccepted = { panel: -Infinity, notes: -Infinity };

function guarded(kind: keyof typeof lastAccepted): boolean {
  const now = Date.now();
  if (now - lastAccepted[kind] < HUB_CLICK_GUARD_MS) return false;
  lastAccepted[kind] = now;
  return true;
}

/** For tests: forgets the last accepted clicks. */
export function resetHubClickGuards(): void {
  lastAccepted.panel = -Infinity;
  lastAccepted.notes = -Infinity;
}

export function createHubActions(): HubActions {
  const flags: HubOpenFlags = { listen: false, input: false, panel: false, notes: false };

  async function run(what: string, flag: keyof HubOpenFlags, previous: boolean, call: () => Promise<unknown>) {
    try {
      await call();
    } catch (error) {
      log.error(`❌ ${what} failed:`, { error: String(error) });
      flags[flag] = previous;
    }
  }

  return {
    flags,

    windowVisibilityChanged(window, visible) {
      if (Object.hasOwn(flags, window)) flags[window as keyof HubOpenFlags] = visible;
    },

    async handleListenClick() {
      const previous = flags.listen;
      const opening = !previous;
      flags.listen = opening;
      if (opening) {
        // Listen takes the place of the overlays, which the core hides itself.
        flags.notes = false;
        flags.panel = false;
      }
      await run('handleListenClick', 'listen', previous, () =>
        opening ? WindowsService.openListenWindow() : WindowsService.requestListenWindowClose(),
      );
    },

    async handleInputClick() {
      const previous = flags.input;
      flags.input = !previous;
      await run('handleInputClick', 'input', previous, () =>
        previous ? WindowsService.closeInputWindow() : WindowsService.openInputWindow(),
      );
    },

    async handlePanelClick() {
      if (!guarded('panel')) return;
      const previous = flags.panel;
      flags.panel = !previous;
      if (!previous) flags.notes = false;
      await run('handlePanelClick', 'panel', previous, () =>
        previous ? WindowsService.closePanelWindow() : WindowsService.openPanelWindow(),
      );
    },

    async handleNotesClick() {
      if (!guarded('notes')) return;
      const previous = flags.notes;
      flags.notes = !previous;
      if (!previous) flags.panel = false;
      await run('handleNotesClick', 'notes', previous, () =>
        previous ? WindowsService.closeNotesWindow() : WindowsService.openNotesWindow(),
      );
    },

    async handleInputClose() {
      flags.input = false;
      await WindowsService.closeInputWindow().catch((error: unknown) => {
        log.error('❌ handleInputClose failed:', { error: String(error) });
      });
    },

    async handlePanelClose() {
      flags.panel = false;
      await WindowsService.closePanelWindow().catch((error: unknown) => {
        log.error('❌ handlePanelClose failed:', { error: String(error) });
      });
    },

    async handleNotesClose() {
      flags.notes = false;
      await WindowsService.closeNotesWindow().catch((error: unknown) => {
        log.error('❌ handleNotesClose failed:', { error: String(error) });
      });
    },

    async handleListenWindowClose() {
      await WindowsService.requestListenWindowClose().catch((error: unknown) => {
        log.error('❌ handleListenWindowClose failed:', { error: String(error) });
      });
    },

    async handleQuit() {
      await WindowsService.quit().catch(() => {});
    },
  };
}
