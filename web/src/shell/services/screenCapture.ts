import { invokeCommand } from '../ipc';

/** One monitor the Ask window can pick; sizes in pixels. */
export interface CaptureMonitor {
  id: number;
  name: string;
  width: number;
  height: number;
  primary: boolean;
}

/** A frame kept by the native core, fetched by id. */
export interface FrameReference {
  id: string;
  capturedAt: number;
}

export interface ScreenWatchStatus {
  active: boolean;
  frames: FrameReference[];
  manualFrame: FrameReference | null;
  /** "capture_failed" once the watch stopped on a failed capture. */
  error: string | null;
}

/** Every screen call of the Ask window. A missing monitor id means the main display. */
export const ScreenCaptureService = {
  listMonitors: () => invokeCommand<CaptureMonitor[]>('list_capture_monitors'),
  captureChatFrame: (monitorId: number | null, maxAgeMs: number) =>
    invokeCommand<FrameReference>('capture_chat_frame', { monitorId, maxAgeMs }),
  startWatch: (monitorId: number | null) => invokeCommand('start_screen_watch', { monitorId }),
  stopWatch: () => invokeCommand('stop_screen_watch'),
  status: () => invokeCommand<ScreenWatchStatus>('screen_watch_status'),
  frameImage: (id: string) => invokeCommand('screen_watch_image', { id }),
  captureScreen: () => invokeCommand('capture_screen'),
};
