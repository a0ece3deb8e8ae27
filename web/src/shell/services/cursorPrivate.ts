import { invokeCommand, listen, type UnlistenFn } from '../ipc';

export interface CursorPrivateStatus {
  supported: boolean;
  enabled: boolean;
  error: string | null;
  revision: number;
}

export const CursorPrivateService = {
  status: () => invokeCommand<CursorPrivateStatus>('get_cursor_private_status'),
  toggle: () => invokeCommand<CursorPrivateStatus>('toggle_cursor_private'),
  /** Every published status; resolves to the function that stops listening. */
  onChanged: (callback: (status: CursorPrivateStatus) => void): Promise<UnlistenFn> =>
    listen<CursorPrivateStatus>('cursor-private:changed', (event) => callback(event.payload)),
};
