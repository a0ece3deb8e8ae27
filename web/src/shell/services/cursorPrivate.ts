import { invoke } from '../ipc';

export interface CursorPrivateStatus {
  supported: boolean;
  enabled: boolean;
  error: string | null;
  revision: number;
}

export const CursorPrivateService = {
  getStatus: () => invoke<CursorPrivateStatus>('get_cursor_private_status'),
  toggle: () => invoke<CursorPrivateStatus>('toggle_cursor_private'),
};
