import { invoke, invokeCommand } from '../ipc';

export interface AppInfo {
  version: string;
  platform: string;
  arch: string;
}

export const AppInfoService = {
  /** The native shell's version text, for example "1.3.4". */
  shellVersion: () => invoke<string>('plugin:app|version'),
  getVersion: () => invokeCommand('get_version'),
  getPlatform: () => invokeCommand('get_platform'),
  getAppInfo: () => invokeCommand<AppInfo>('get_app_info'),
  /** Pages never navigate away from the app; the core hands the address to the system. */
  openExternal: (url: string) => invokeCommand('open_external', { url }),
};
