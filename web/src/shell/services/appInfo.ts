import { invoke } from '../ipc';

export const AppInfoService = {
  /** The native shell's version text, for example "1.3.4". */
  shellVersion(): Promise<string> {
    return invoke<string>('plugin:app|version');
  },
};
