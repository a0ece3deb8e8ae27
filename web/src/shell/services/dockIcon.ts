import { invoke } from '../ipc';

export const DockIconService = {
  setDockListening: (active: boolean) => invoke<null>('set_dock_listening', { active }),
};
