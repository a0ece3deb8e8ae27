// Resizes the calling window to a logical size and waits until the window
// system has taken it, one resize after another in call order.

import { log } from '../shell/frontendLog';
import { ShellWindow } from '../shell/services/shellWindow';

const POLL_MS = 16;
const SETTLE_LIMIT_MS = 800;

let queue: Promise<void> = Promise.resolve();

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function readWindow() {
  const [size, scale] = await Promise.all([ShellWindow.innerSize(), ShellWindow.scaleFactor()]);
  return { size, scale };
}

async function resizeNow(width: number | undefined, height: number | undefined): Promise<void> {
  try {
    const { size, scale } = await readWindow();
    const targetWidth = width ?? size.width / scale;
    const targetHeight = height ?? size.height / scale;
    await ShellWindow.setPhysicalSize(Math.round(targetWidth * scale), Math.round(targetHeight * scale));
    const deadline = Date.now() + SETTLE_LIMIT_MS;
    for (;;) {
      const now = await readWindow();
      const settled =
        Math.abs(now.size.width / now.scale - targetWidth) <= 1 &&
        Math.abs(now.size.height / now.scale - targetHeight) <= 1;
      if (settled) return;
      if (Date.now() >= deadline) {
        log.error('❌ Window resize did not settle in time', { targetWidth, targetHeight });
        return;
      }
      await sleep(POLL_MS);
    }
  } catch (error) {
    log.error('❌ Failed to resize window:', { error: String(error) });
  }
}

/** A missing dimension keeps its current value. Never rejects. */
export function resizeWindow(width?: number, height?: number): Promise<void> {
  const run = queue.then(() => resizeNow(width, height));
  queue = run;
  return run;
}

export const setWindowHeight = (height: number) => resizeWindow(undefined, height);
export const setWindowWidth = (width: number) => resizeWindow(width, undefined);

/** For drags: sets the size at once, without the queue and without waiting. */
export async function liveResizeWindow(width: number, height: number, scaleFactor?: number): Promise<void> {
  try {
    const scale = scaleFactor ?? (await ShellWindow.scaleFactor());
    await ShellWindow.setPhysicalSize(Math.round(width * scale), Math.round(height * scale));
  } catch (error) {
    log.error('❌ Failed to live-resize window:', { error: String(error) });
  }
}
