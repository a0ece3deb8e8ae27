// Written by tools/command_map from the native command declarations (each
// feature's command_list.cpp); do not edit. After changing a declaration, run
//   cmake --build build --target update_command_map
// The test "command_map.current" fails while this file is out of date.

/** The arguments of each native command; an optional one may be absent or null. */
export interface CommandArgs {
  add_message: {
    conversationId: string;
    message: object;  // NewConversationMessage
  };
  apply_transparency: Record<string, never>;
  audio_check_status: {
    id: string;
  };
  capture_chat_frame: {
    monitorId?: number | null;
    maxAgeMs?: number | null;
  };
  capture_screen: Record<string, never>;
  check_for_update: Record<string, never>;
  cleanup_old_conversations: {
    olderThanDays: number;
  };
  cleanup_old_notes: {
    autoDeleteDays: number;
  };
  clear_all_notes: Record<string, never>;
  clear_context_attachment: {
    attachmentId: number;
  };
  clear_listen_context: Record<string, never>;
  clear_resume: Record<string, never>;
  clear_token: Record<string, never>;
  close_auth_window: Record<string, never>;
  close_detached_note_window: {
    noteId: string;
  };
  close_hub_brightness_window: Record<string, never>;
  close_input_window: Record<string, never>;
  close_listen_window: Record<string, never>;
  close_notes_window: Record<string, never>;
  close_panel_window: Record<string, never>;
  close_permissions_window: Record<string, never>;
  close_practice_window: Record<string, never>;
  close_update_window: Record<string, never>;
  close_whats_new_window: Record<string, never>;
  complete_tutorial: Record<string, never>;
  create_conversation: {
    title: string;
    conversationType: string;
    initialMessage?: object | null;  // NewConversationMessage
  };
  create_folder: {
    name: string;
  };
  create_note: {
    title: string;
    content: string;
    tags?: string | null;
    noteType?: string | null;
    status?: string | null;
    transcript?: string | null;
    duration?: number | null;
    createdAt?: number | null;
    qa?: string | null;
  };
  delete_conversation: {
    id: string;
  };
  delete_folder: {
    id: string;
  };
  delete_note: {
    id: string;
  };
  dock_drag_end: {
    window: string;
  };
  dock_drag_move: {
    window: string;
    mouseX: number;
    mouseY: number;
  };
  dock_drag_start: {
    window: string;
    mouseX: number;
    mouseY: number;
  };
  dock_get_state: Record<string, never>;
  dock_reflow: Record<string, never>;
  filter_notes: {
    noteType?: string | null;
    status?: string | null;
  };
  follow_up_listen_request: {
    parentId: string;
    instruction: string;
  };
  generate_note_from_transcript: {
    transcript: string;
    token: string;
    durationSec?: number | null;
    sessionStartedAt?: number | null;
    qa?: string | null;
  };
  get_app_info: Record<string, never>;
  get_ask_document_context: {
    maxCharacters: number;
    includeResume?: boolean | null;
  };
  get_auth_state: Record<string, never>;
  get_automatic_notes: Record<string, never>;
  get_context_attachments: Record<string, never>;
  get_conversation: {
    id: string;
  };
  get_conversations: {
    conversationType?: string | null;
  };
  get_cursor_private_status: Record<string, never>;
  get_dock_preferences: Record<string, never>;
  get_listen_context: Record<string, never>;
  get_listen_context_sources: Record<string, never>;
  get_listen_requests: Record<string, never>;
  get_local_identity: Record<string, never>;
  get_manual_notes: Record<string, never>;
  get_microphone_status: Record<string, never>;
  get_notes: Record<string, never>;
  get_permissions_status: Record<string, never>;
  get_platform: Record<string, never>;
  get_recent_transcript: Record<string, never>;
  get_resume_context: Record<string, never>;
  get_resume_status: Record<string, never>;
  get_settings: Record<string, never>;
  get_tutorial_status: Record<string, never>;
  get_version: Record<string, never>;
  has_notch: Record<string, never>;
  hud_drag_end: Record<string, never>;
  hud_drag_move: {
    mouseX: number;
    mouseY: number;
  };
  hud_drag_start: {
    mouseX: number;
    mouseY: number;
  };
  install_update: Record<string, never>;
  link_conversation_to_note: {
    conversationId: string;
    noteId: string;
  };
  list_capture_monitors: Record<string, never>;
  list_folders: Record<string, never>;
  open_auth_window: Record<string, never>;
  open_detached_note_window: {
    noteId: string;
    title?: string | null;
    width?: number | null;
    height?: number | null;
  };
  open_external: {
    url: string;
  };
  open_help_window: Record<string, never>;
  open_hub_brightness_window: {
    contentCenterY: number;
    contentRightX: number;
  };
  open_input_window: Record<string, never>;
  open_listen_window: Record<string, never>;
  open_notes_window: Record<string, never>;
  open_panel_window: Record<string, never>;
  open_permissions_window: Record<string, never>;
  open_practice_window: Record<string, never>;
  open_settings_pane: {
    kind: string;
  };
  open_update_window: Record<string, never>;
  open_whats_new_window: Record<string, never>;
  pause_realtime_session: Record<string, never>;
  persist_conversation_message: {
    conversationId?: string | null;
    title: string;
    conversationType: string;
    message: object;  // NewConversationMessage
  };
  practice_prep_sheet: {
    request: object;  // PrepSheetRequest
    token: string;
  };
  practice_review: {
    request: object;  // PracticeReviewRequest
    token: string;
  };
  preview_note_summary: {
    id: string;
    token: string;
    instruction?: string | null;
  };
  promote_listen_request: {
    requestId: string;
  };
  quit: Record<string, never>;
  reading_follow_available: {
    language: string;
  };
  refresh_token: {
    token: string;
  };
  register_app_shortcut: {
    shortcutType: string;
    accelerator: string;
  };
  rename_conversation: {
    id: string;
    newTitle: string;
  };
  rename_folder: {
    id: string;
    name: string;
  };
  report_practice_voice_usage: {
    reservationId: string;
    totalTokens: number;
  };
  request_microphone_access: Record<string, never>;
  request_screen_capture_access: Record<string, never>;
  research_company: {
    request: object;  // CompanyResearchRequest
    token: string;
  };
  restart_tutorial: Record<string, never>;
  resume_realtime_session: Record<string, never>;
  save_settings: {
    settings: object;  // AppSettings
  };
  save_token: {
    token: string;
  };
  screen_watch_image: {
    id: string;
  };
  screen_watch_status: Record<string, never>;
  search_notes: {
    query: string;
  };
  send_audio_chunk: {
    audioBase64: string;
  };
  set_dock_listening: {
    active: boolean;
  };
  set_intro_blur: {
    enabled: boolean;
  };
  set_listen_context: {
    context: object;  // ListenContext
  };
  set_notch_interactive: {
    interactive: boolean;
  };
  set_preferred_language: {
    language: string;
  };
  show_notch_notification: {
    message: string;
    notifType: string;
    durationMs?: number | null;
  };
  show_update_window: Record<string, never>;
  sign_in: Record<string, never>;
  sign_out: Record<string, never>;
  start_audio_check: {
    id: string;
    source: string;
  };
  start_practice_voice: {
    token: string;
    instructions: string;
  };
  start_reading_follow: {
    followId: string;
    requestId: string;
    cues: readonly unknown[];
    mode?: string | null;
    language: string;
  };
  start_realtime_session: {
    token: string;
    context?: object | null;  // ListenContext
    audioSource?: string | null;
  };
  start_screen_watch: {
    monitorId?: number | null;
  };
  start_training_speech: {
    speechId: string;
    language: string;
  };
  stop_audio_check: {
    id: string;
  };
  stop_reading_follow: {
    followId: string;
  };
  stop_realtime_session: Record<string, never>;
  stop_screen_watch: Record<string, never>;
  stop_training_speech: {
    speechId: string;
  };
  stream_chat: {
    messages: readonly object[];  // ChatMessage
    model?: string | null;
    feature?: string | null;
    token: string;
  };
  stream_claude_chat: {
    messages: readonly object[];  // ChatMessage
    model: string;
    feature?: string | null;
    token: string;
  };
  stream_vision_chat: {
    prompt: string;
    imageData: string;
    token: string;
    maxTokens?: number | null;
    messages?: readonly object[] | null;  // ChatMessage
    capturedAt?: number | null;
  };
  summarize_listen_context: {
    token: string;
    description?: string | null;
  };
  take_pending_screen_analysis: Record<string, never>;
  toggle_cursor_private: Record<string, never>;
  toggle_pin: {
    id: string;
  };
  training_speech_available: {
    language: string;
  };
  training_speech_heartbeat: {
    speechId: string;
  };
  training_turn: {
    request: object;  // TrainingRequest
    token: string;
  };
  update_dock_preferences: {
    visible?: boolean | null;
    iconPath?: string | null;
    resetIcon?: boolean | null;
    iconStyle?: string | null;
    animateListen?: boolean | null;
  };
  update_listen_context: {
    context: object;  // ListenContext
  };
  update_note: {
    id: string;
    title?: string | null;
    content?: string | null;
    tags?: string | null;
    status?: string | null;
    transcript?: string | null;
    duration?: number | null;
    favorite?: boolean | null;
    archived?: boolean | null;
    color?: string | null;
    typeLabel?: string | null;
    createdAt?: number | null;
    folderId?: string | null;
  };
  upload_context_attachment: {
    filePath: string;
    token?: string | null;
  };
  upload_resume: {
    filePath: string;
    token?: string | null;
  };
  validate_token: {
    token: string;
  };
}

/** The commands that always answer the same JSON type, with that type. */
export interface CommandResults {
  capture_screen: string;
  cleanup_old_notes: number;
  clear_all_notes: null;
  clear_context_attachment: null;
  clear_resume: null;
  clear_token: null;
  close_auth_window: null;
  close_detached_note_window: null;
  close_hub_brightness_window: null;
  close_input_window: null;
  close_listen_window: null;
  close_notes_window: null;
  close_panel_window: null;
  close_permissions_window: null;
  close_practice_window: null;
  close_update_window: null;
  close_whats_new_window: null;
  complete_tutorial: null;
  delete_conversation: null;
  delete_folder: null;
  delete_note: null;
  dock_drag_end: null;
  dock_drag_move: null;
  dock_drag_start: null;
  dock_reflow: null;
  get_platform: string;
  get_version: string;
  has_notch: boolean;
  hud_drag_end: null;
  hud_drag_move: null;
  hud_drag_start: null;
  install_update: null;
  open_auth_window: null;
  open_detached_note_window: null;
  open_external: null;
  open_help_window: null;
  open_hub_brightness_window: null;
  open_input_window: null;
  open_listen_window: null;
  open_notes_window: null;
  open_panel_window: null;
  open_permissions_window: null;
  open_practice_window: null;
  open_settings_pane: null;
  open_update_window: null;
  open_whats_new_window: null;
  pause_realtime_session: null;
  promote_listen_request: null;
  quit: null;
  reading_follow_available: boolean;
  refresh_token: string;
  register_app_shortcut: null;
  report_practice_voice_usage: null;
  request_screen_capture_access: boolean;
  restart_tutorial: null;
  resume_realtime_session: null;
  save_settings: null;
  save_token: null;
  screen_watch_image: string;
  send_audio_chunk: null;
  set_dock_listening: null;
  set_intro_blur: null;
  set_notch_interactive: null;
  set_preferred_language: null;
  show_notch_notification: null;
  show_update_window: null;
  sign_in: null;
  sign_out: null;
  start_audio_check: null;
  start_realtime_session: null;
  start_screen_watch: null;
  stop_audio_check: null;
  stop_realtime_session: null;
  stop_screen_watch: null;
  stream_chat: null;
  stream_claude_chat: null;
  stream_vision_chat: null;
  take_pending_screen_analysis: boolean;
  update_listen_context: null;
}

export type CommandName = keyof CommandArgs;

/**
 * One signature per command: its arguments, and its result where it is fixed;
 * the caller names the result type of the others (`<T>`).
 */
export interface InvokeCommand {
  <T>(cmd: 'add_message', args: CommandArgs['add_message']): Promise<T>;
  <T>(cmd: 'apply_transparency'): Promise<T>;
  <T>(cmd: 'audio_check_status', args: CommandArgs['audio_check_status']): Promise<T>;
  <T>(cmd: 'capture_chat_frame', args?: CommandArgs['capture_chat_frame']): Promise<T>;
  (cmd: 'capture_screen'): Promise<string>;
  <T>(cmd: 'check_for_update'): Promise<T>;
  <T>(cmd: 'cleanup_old_conversations', args: CommandArgs['cleanup_old_conversations']): Promise<T>;
  (cmd: 'cleanup_old_notes', args: CommandArgs['cleanup_old_notes']): Promise<number>;
  (cmd: 'clear_all_notes'): Promise<null>;
  (cmd: 'clear_context_attachment', args: CommandArgs['clear_context_attachment']): Promise<null>;
  <T>(cmd: 'clear_listen_context'): Promise<T>;
  (cmd: 'clear_resume'): Promise<null>;
  (cmd: 'clear_token'): Promise<null>;
  (cmd: 'close_auth_window'): Promise<null>;
  (cmd: 'close_detached_note_window', args: CommandArgs['close_detached_note_window']): Promise<null>;
  (cmd: 'close_hub_brightness_window'): Promise<null>;
  (cmd: 'close_input_window'): Promise<null>;
  (cmd: 'close_listen_window'): Promise<null>;
  (cmd: 'close_notes_window'): Promise<null>;
  (cmd: 'close_panel_window'): Promise<null>;
  (cmd: 'close_permissions_window'): Promise<null>;
  (cmd: 'close_practice_window'): Promise<null>;
  (cmd: 'close_update_window'): Promise<null>;
  (cmd: 'close_whats_new_window'): Promise<null>;
  (cmd: 'complete_tutorial'): Promise<null>;
  <T>(cmd: 'create_conversation', args: CommandArgs['create_conversation']): Promise<T>;
  <T>(cmd: 'create_folder', args: CommandArgs['create_folder']): Promise<T>;
  <T>(cmd: 'create_note', args: CommandArgs['create_note']): Promise<T>;
  (cmd: 'delete_conversation', args: CommandArgs['delete_conversation']): Promise<null>;
  (cmd: 'delete_folder', args: CommandArgs['delete_folder']): Promise<null>;
  (cmd: 'delete_note', args: CommandArgs['delete_note']): Promise<null>;
  (cmd: 'dock_drag_end', args: CommandArgs['dock_drag_end']): Promise<null>;
  (cmd: 'dock_drag_move', args: CommandArgs['dock_drag_move']): Promise<null>;
  (cmd: 'dock_drag_start', args: CommandArgs['dock_drag_start']): Promise<null>;
  <T>(cmd: 'dock_get_state'): Promise<T>;
  (cmd: 'dock_reflow'): Promise<null>;
  <T>(cmd: 'filter_notes', args?: CommandArgs['filter_notes']): Promise<T>;
  <T>(cmd: 'follow_up_listen_request', args: CommandArgs['follow_up_listen_request']): Promise<T>;
  <T>(cmd: 'generate_note_from_transcript', args: CommandArgs['generate_note_from_transcript']): Promise<T>;
  <T>(cmd: 'get_app_info'): Promise<T>;
  <T>(cmd: 'get_ask_document_context', args: CommandArgs['get_ask_document_context']): Promise<T>;
  <T>(cmd: 'get_auth_state'): Promise<T>;
  <T>(cmd: 'get_automatic_notes'): Promise<T>;
  <T>(cmd: 'get_context_attachments'): Promise<T>;
  <T>(cmd: 'get_conversation', args: CommandArgs['get_conversation']): Promise<T>;
  <T>(cmd: 'get_conversations', args?: CommandArgs['get_conversations']): Promise<T>;
  <T>(cmd: 'get_cursor_private_status'): Promise<T>;
  <T>(cmd: 'get_dock_preferences'): Promise<T>;
  <T>(cmd: 'get_listen_context'): Promise<T>;
  <T>(cmd: 'get_listen_context_sources'): Promise<T>;
  <T>(cmd: 'get_listen_requests'): Promise<T>;
  <T>(cmd: 'get_local_identity'): Promise<T>;
  <T>(cmd: 'get_manual_notes'): Promise<T>;
  <T>(cmd: 'get_microphone_status'): Promise<T>;
  <T>(cmd: 'get_notes'): Promise<T>;
  <T>(cmd: 'get_permissions_status'): Promise<T>;
  (cmd: 'get_platform'): Promise<string>;
  <T>(cmd: 'get_recent_transcript'): Promise<T>;
  <T>(cmd: 'get_resume_context'): Promise<T>;
  <T>(cmd: 'get_resume_status'): Promise<T>;
  <T>(cmd: 'get_settings'): Promise<T>;
  <T>(cmd: 'get_tutorial_status'): Promise<T>;
  (cmd: 'get_version'): Promise<string>;
  (cmd: 'has_notch'): Promise<boolean>;
  (cmd: 'hud_drag_end'): Promise<null>;
  (cmd: 'hud_drag_move', args: CommandArgs['hud_drag_move']): Promise<null>;
  (cmd: 'hud_drag_start', args: CommandArgs['hud_drag_start']): Promise<null>;
  (cmd: 'install_update'): Promise<null>;
  <T>(cmd: 'link_conversation_to_note', args: CommandArgs['link_conversation_to_note']): Promise<T>;
  <T>(cmd: 'list_capture_monitors'): Promise<T>;
  <T>(cmd: 'list_folders'): Promise<T>;
  (cmd: 'open_auth_window'): Promise<null>;
  (cmd: 'open_detached_note_window', args: CommandArgs['open_detached_note_window']): Promise<null>;
  (cmd: 'open_external', args: CommandArgs['open_external']): Promise<null>;
  (cmd: 'open_help_window'): Promise<null>;
  (cmd: 'open_hub_brightness_window', args: CommandArgs['open_hub_brightness_window']): Promise<null>;
  (cmd: 'open_input_window'): Promise<null>;
  (cmd: 'open_listen_window'): Promise<null>;
  (cmd: 'open_notes_window'): Promise<null>;
  (cmd: 'open_panel_window'): Promise<null>;
  (cmd: 'open_permissions_window'): Promise<null>;
  (cmd: 'open_practice_window'): Promise<null>;
  (cmd: 'open_settings_pane', args: CommandArgs['open_settings_pane']): Promise<null>;
  (cmd: 'open_update_window'): Promise<null>;
  (cmd: 'open_whats_new_window'): Promise<null>;
  (cmd: 'pause_realtime_session'): Promise<null>;
  <T>(cmd: 'persist_conversation_message', args: CommandArgs['persist_conversation_message']): Promise<T>;
  <T>(cmd: 'practice_prep_sheet', args: CommandArgs['practice_prep_sheet']): Promise<T>;
  <T>(cmd: 'practice_review', args: CommandArgs['practice_review']): Promise<T>;
  <T>(cmd: 'preview_note_summary', args: CommandArgs['preview_note_summary']): Promise<T>;
  (cmd: 'promote_listen_request', args: CommandArgs['promote_listen_request']): Promise<null>;
  (cmd: 'quit'): Promise<null>;
  (cmd: 'reading_follow_available', args: CommandArgs['reading_follow_available']): Promise<boolean>;
  (cmd: 'refresh_token', args: CommandArgs['refresh_token']): Promise<string>;
  (cmd: 'register_app_shortcut', args: CommandArgs['register_app_shortcut']): Promise<null>;
  <T>(cmd: 'rename_conversation', args: CommandArgs['rename_conversation']): Promise<T>;
  <T>(cmd: 'rename_folder', args: CommandArgs['rename_folder']): Promise<T>;
  (cmd: 'report_practice_voice_usage', args: CommandArgs['report_practice_voice_usage']): Promise<null>;
  <T>(cmd: 'request_microphone_access'): Promise<T>;
  (cmd: 'request_screen_capture_access'): Promise<boolean>;
  <T>(cmd: 'research_company', args: CommandArgs['research_company']): Promise<T>;
  (cmd: 'restart_tutorial'): Promise<null>;
  (cmd: 'resume_realtime_session'): Promise<null>;
  (cmd: 'save_settings', args: CommandArgs['save_settings']): Promise<null>;
  (cmd: 'save_token', args: CommandArgs['save_token']): Promise<null>;
  (cmd: 'screen_watch_image', args: CommandArgs['screen_watch_image']): Promise<string>;
  <T>(cmd: 'screen_watch_status'): Promise<T>;
  <T>(cmd: 'search_notes', args: CommandArgs['search_notes']): Promise<T>;
  (cmd: 'send_audio_chunk', args: CommandArgs['send_audio_chunk']): Promise<null>;
  (cmd: 'set_dock_listening', args: CommandArgs['set_dock_listening']): Promise<null>;
  (cmd: 'set_intro_blur', args: CommandArgs['set_intro_blur']): Promise<null>;
  <T>(cmd: 'set_listen_context', args: CommandArgs['set_listen_context']): Promise<T>;
  (cmd: 'set_notch_interactive', args: CommandArgs['set_notch_interactive']): Promise<null>;
  (cmd: 'set_preferred_language', args: CommandArgs['set_preferred_language']): Promise<null>;
  (cmd: 'show_notch_notification', args: CommandArgs['show_notch_notification']): Promise<null>;
  (cmd: 'show_update_window'): Promise<null>;
  (cmd: 'sign_in'): Promise<null>;
  (cmd: 'sign_out'): Promise<null>;
  (cmd: 'start_audio_check', args: CommandArgs['start_audio_check']): Promise<null>;
  <T>(cmd: 'start_practice_voice', args: CommandArgs['start_practice_voice']): Promise<T>;
  <T>(cmd: 'start_reading_follow', args: CommandArgs['start_reading_follow']): Promise<T>;
  (cmd: 'start_realtime_session', args: CommandArgs['start_realtime_session']): Promise<null>;
  (cmd: 'start_screen_watch', args?: CommandArgs['start_screen_watch']): Promise<null>;
  <T>(cmd: 'start_training_speech', args: CommandArgs['start_training_speech']): Promise<T>;
  (cmd: 'stop_audio_check', args: CommandArgs['stop_audio_check']): Promise<null>;
  <T>(cmd: 'stop_reading_follow', args: CommandArgs['stop_reading_follow']): Promise<T>;
  (cmd: 'stop_realtime_session'): Promise<null>;
  (cmd: 'stop_screen_watch'): Promise<null>;
  <T>(cmd: 'stop_training_speech', args: CommandArgs['stop_training_speech']): Promise<T>;
  (cmd: 'stream_chat', args: CommandArgs['stream_chat']): Promise<null>;
  (cmd: 'stream_claude_chat', args: CommandArgs['stream_claude_chat']): Promise<null>;
  (cmd: 'stream_vision_chat', args: CommandArgs['stream_vision_chat']): Promise<null>;
  <T>(cmd: 'summarize_listen_context', args: CommandArgs['summarize_listen_context']): Promise<T>;
  (cmd: 'take_pending_screen_analysis'): Promise<boolean>;
  <T>(cmd: 'toggle_cursor_private'): Promise<T>;
  <T>(cmd: 'toggle_pin', args: CommandArgs['toggle_pin']): Promise<T>;
  <T>(cmd: 'training_speech_available', args: CommandArgs['training_speech_available']): Promise<T>;
  <T>(cmd: 'training_speech_heartbeat', args: CommandArgs['training_speech_heartbeat']): Promise<T>;
  <T>(cmd: 'training_turn', args: CommandArgs['training_turn']): Promise<T>;
  <T>(cmd: 'update_dock_preferences', args?: CommandArgs['update_dock_preferences']): Promise<T>;
  (cmd: 'update_listen_context', args: CommandArgs['update_listen_context']): Promise<null>;
  <T>(cmd: 'update_note', args: CommandArgs['update_note']): Promise<T>;
  <T>(cmd: 'upload_context_attachment', args: CommandArgs['upload_context_attachment']): Promise<T>;
  <T>(cmd: 'upload_resume', args: CommandArgs['upload_resume']): Promise<T>;
  <T>(cmd: 'validate_token', args: CommandArgs['validate_token']): Promise<T>;
}
