import { invoke } from '../ipc';

export interface PermissionsStatus {
  screen: string;
  accessibility: string;
  platform: string;
}

/** The native permission commands the capture views need. */
export const PermissionsService = {
  getStatus: () => invoke<PermissionsStatus>('get_permissions_status'),
  requestScreenCapture: () => invoke<boolean>('request_screen_capture_access'),
  openSettings: (kind: 'screen' | 'microphone' | 'accessibility') => invoke<null>('open_settings_pane', { kind }),
};
