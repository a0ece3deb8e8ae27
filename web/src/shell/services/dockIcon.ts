import type { CommandArgs } from '../commands.generated';
import { invokeCommand } from '../ipc';
import { ShellDialog } from './shellWindow';

/** The stored Dock preferences: on Linux the taskbar entry and the window icon. */
export interface DockPreferences {
  visible: boolean;
  /** Base64 of a PNG of at most 512 x 512, or null for the built-in icon. */
  iconPng: string | null;
  iconStyle: string;
  animateListen: boolean;
}

export type DockIconStyle = 'classic' | 'night';

const ICON_FILTER = { name: 'PNG / JPEG', extensions: ['png', 'jpg', 'jpeg'] };

const update = (args: CommandArgs['update_dock_preferences']) => invokeCommand<DockPreferences>('update_dock_preferences', args);

export const DockIconService = {
  get: () => invokeCommand<DockPreferences>('get_dock_preferences'),
  setVisible: (visible: boolean) => update({ visible }),
  resetIcon: () => update({ resetIcon: true }),
  setIconStyle: (iconStyle: DockIconStyle) => update({ iconStyle }),
  setAnimateListen: (animateListen: boolean) => update({ animateListen }),
  setListening: (active: boolean) => invokeCommand('set_dock_listening', { active }),
  /** The file dialog, then the chosen picture; null when the user cancelled. */
  chooseIcon: async (): Promise<DockPreferences | null> => {
    const picked = await ShellDialog.open({ multiple: false, filters: [ICON_FILTER] });
    const iconPath = Array.isArray(picked) ? (picked[0] ?? null) : picked;
    if (iconPath === null) return null;
    return update({ iconPath });
  },
};
