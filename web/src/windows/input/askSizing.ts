// The Ask window grows with its content, never shrinks by itself, and keeps
// within bounds of its own and of the screen. On Linux the HUB, and the docked
// Ask window below it, sit mid-screen rather than at the top, so the window is
// also kept within the room left below its top edge: a 580-pixel window hung
// under a centred HUB would otherwise put its input box past the screen's edge.

export const TITLE_BAR_FALLBACK = 32;
export const INPUT_AREA_FALLBACK = 120;
export const MESSAGE_LIST_FALLBACK = 120;
export const HEIGHT_PADDING = 40;
export const EMPTY_MIN_HEIGHT = 580;
export const MIN_HEIGHT = 400;
export const MAX_HEIGHT_FLOOR = 480;
export const SCREEN_SHARE = 0.85;
export const SCREEN_FALLBACK = 800;
export const RESIZE_THRESHOLD = 10;
/** The smallest height the user may give the window; less room than this is not used as a bound. */
export const MIN_USER_HEIGHT = 200;

/** Measured heights in logical pixels; null where nothing could be measured. */
export interface AskMeasurements {
  titleBar: number | null;
  inputArea: number | null;
  messageList: number | null;
  screenAvailable: number | null;
  /** From the window's top edge to the bottom of its screen's work area. */
  roomBelow?: number | null;
  empty: boolean;
}

const measured = (value: number | null, fallback: number) =>
  value !== null && Number.isFinite(value) && value > 0 ? value : fallback;

/** The height the content asks for, within its bounds. */
export function wantedHeight(m: AskMeasurements): number {
  const content =
    measured(m.titleBar, TITLE_BAR_FALLBACK) +
    measured(m.inputArea, INPUT_AREA_FALLBACK) +
    measured(m.messageList, MESSAGE_LIST_FALLBACK) +
    HEIGHT_PADDING;
  const lower = Math.min(m.empty ? EMPTY_MIN_HEIGHT : MIN_HEIGHT, SCREEN_SHARE * measured(m.screenAvailable, SCREEN_FALLBACK));
  const upper = Math.max(MAX_HEIGHT_FLOOR, lower);
  const clamped = Math.min(upper, Math.max(lower, content));
  const room = m.roomBelow ?? null;
  return room !== null && Number.isFinite(room) && room >= MIN_USER_HEIGHT ? Math.min(clamped, room) : clamped;
}

/** The new height, or null when the window stays as it is: it only grows, and by more than 10 pixels. */
export function nextHeight(current: number, m: AskMeasurements): number | null {
  const wanted = Math.round(wantedHeight(m));
  if (wanted < current || Math.abs(wanted - current) <= RESIZE_THRESHOLD) return null;
  return wanted;
}
