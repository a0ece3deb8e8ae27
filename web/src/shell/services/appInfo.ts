import { invoke } from '../ipc';

export interface AppInfo {
  version: string;
  platform: string;
  arch: string;
}

export const AppInfoService = {
  /** The native shell's version text, for example "1.3.4". */
  shellVersion: () => invoke<string>('plugin:app|version'),
  getVersion: () => invoke<string>('get_version'),
  getPlatform: () => invoke<string>('get_platform'),
  getAppInfo: () => invoke<AppInfo>('get_app_info'),
  /** Pages never navigate away from the app; the core hands the address to the system. */
  openExternal: (url: string) => invoke<null>('open_external', { url }),
};
