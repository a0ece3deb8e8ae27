import { emitTo, invoke, listen, type UnlistenFn } from '../ipc';

export interface WindowVisibility {
  window: string;
  visible: boolean;
}

export interface DetachedNoteRequest {
  noteId: string;
  title?: string | null;
  width?: number | null;
  height?: number | null;
}

export const WindowsService = {
  openListenWindow: () => invoke<null>('open_listen_window'),
  closeListenWindow: () => invoke<null>('close_listen_window'),
  /** The Listen page closes itself, so it can end its session first. */
  requestListenWindowClose: () => emitTo('listen', 'listen:close-requested'),
  takePendingScreenAnalysis: () => invoke<boolean>('take_pending_screen_analysis'),
  onScreenAnalysisRequested: (callback: () => void): Promise<UnlistenFn> =>
    listen('ask:analyze-screen', () => callback()),
  openInputWindow: () => invoke<null>('open_input_window'),
  closeInputWindow: () => invoke<null>('close_input_window'),
  openPanelWindow: () => invoke<null>('open_panel_window'),
  closePanelWindow: () => invoke<null>('close_panel_window'),
  openNotesWindow: () => invoke<null>('open_notes_window'),
  closeNotesWindow: () => invoke<null>('close_notes_window'),
  openHubBrightnessWindow: (centerY: number, rightX: number) =>
    invoke<null>('open_hub_brightness_window', { contentCenterY: centerY, contentRightX: rightX }),
  closeHubBrightnessWindow: () => invoke<null>('close_hub_brightness_window'),
  openDetachedNoteWindow: ({ noteId, title = null, width = null, height = null }: DetachedNoteRequest) =>
    invoke<null>('open_detached_note_window', { noteId, title, width, height }),
  closeDetachedNoteWindow: (noteId: string) => invoke<null>('close_detached_note_window', { noteId }),
  openPracticeWindow: () => invoke<null>('open_practice_window'),
  closePracticeWindow: () => invoke<null>('close_practice_window'),
  openHelpWindow: () => invoke<null>('open_help_window'),
  openAuthWindow: () => invoke<null>('open_auth_window'),
  closeAuthWindow: () => invoke<null>('close_auth_window'),
  openPermissionsWindow: () => invoke<null>('open_permissions_window'),
  closePermissionsWindow: () => invoke<null>('close_permissions_window'),
  openWhatsNewWindow: () => invoke<null>('open_whats_new_window'),
  closeWhatsNewWindow: () => invoke<null>('close_whats_new_window'),
  openUpdateWindow: () => invoke<null>('open_update_window'),
  showUpdateWindow: () => invoke<null>('show_update_window'),
  closeUpdateWindow: () => invoke<null>('close_update_window'),
  quit: () => invoke<null>('quit'),
  onWindowVisibilityChanged: (callback: (change: WindowVisibility) => void): Promise<UnlistenFn> =>
    listen<WindowVisibility>('window-visibility-changed', (e) => callback(e.payload)),
};
