import { currentWindowLabel, emitTo, invokeCommand, listen, type UnlistenFn } from '../ipc';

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
  openListenWindow: () => invokeCommand('open_listen_window'),
  closeListenWindow: () => invokeCommand('close_listen_window'),
  /** The Listen page closes itself, so it can end its session first. */
  requestListenWindowClose: () => emitTo('listen', 'listen:close-requested'),
  takePendingScreenAnalysis: () => invokeCommand('take_pending_screen_analysis'),
  onScreenAnalysisRequested: (callback: () => void): Promise<UnlistenFn> =>
    listen('ask:analyze-screen', () => callback()),
  openInputWindow: () => invokeCommand('open_input_window'),
  closeInputWindow: () => invokeCommand('close_input_window'),
  openPanelWindow: () => invokeCommand('open_panel_window'),
  closePanelWindow: () => invokeCommand('close_panel_window'),
  openNotesWindow: () => invokeCommand('open_notes_window'),
  closeNotesWindow: () => invokeCommand('close_notes_window'),
  openHubBrightnessWindow: (centerY: number, rightX: number) =>
    invokeCommand('open_hub_brightness_window', { contentCenterY: centerY, contentRightX: rightX }),
  closeHubBrightnessWindow: () => invokeCommand('close_hub_brightness_window'),
  openDetachedNoteWindow: ({ noteId, title = null, width = null, height = null }: DetachedNoteRequest) =>
    invokeCommand('open_detached_note_window', { noteId, title, width, height }),
  closeDetachedNoteWindow: (noteId: string) => invokeCommand('close_detached_note_window', { noteId }),
  openPracticeWindow: () => invokeCommand('open_practice_window'),
  closePracticeWindow: () => invokeCommand('close_practice_window'),
  openHelpWindow: () => invokeCommand('open_help_window'),
  openAuthWindow: () => invokeCommand('open_auth_window'),
  closeAuthWindow: () => invokeCommand('close_auth_window'),
  openPermissionsWindow: () => invokeCommand('open_permissions_window'),
  closePermissionsWindow: () => invokeCommand('close_permissions_window'),
  openWhatsNewWindow: () => invokeCommand('open_whats_new_window'),
  closeWhatsNewWindow: () => invokeCommand('close_whats_new_window'),
  openUpdateWindow: () => invokeCommand('open_update_window'),
  showUpdateWindow: () => invokeCommand('show_update_window'),
  closeUpdateWindow: () => invokeCommand('close_update_window'),
  quit: () => invokeCommand('quit'),
  /** This page's own window label, null outside the native shell. */
  currentLabel: (): string | null => currentWindowLabel(),
  onWindowVisibilityChanged: (callback: (change: WindowVisibility) => void): Promise<UnlistenFn> =>
    listen<WindowVisibility>('window-visibility-changed', (e) => callback(e.payload)),
};
