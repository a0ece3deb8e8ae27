// Whether this page's window is hidden, from the page's own visibility and the
// core's "window-visibility-changed" for this window. While it is hidden the
// root element carries the class "page-hidden", under which no CSS animation
// plays, and the page's drawing loops stop; they resume where they were once
// the window shows again. Anything that tells of a shown window (the page
// turning visible, focus, a pointer or key) clears the core's word, so a
// missed event never leaves a shown window still.

import { WindowsService } from '../services/windows';

export const PAGE_HIDDEN_CLASS = 'page-hidden';

type Listener = (hidden: boolean) => void;

let coreHidden = false;
let lastHidden: boolean | null = null;
const listeners = new Set<Listener>();

/** Whether the page's window is hidden now. */
export function isPageHidden(): boolean {
  return document.hidden || coreHidden;
}

function update(): void {
  const hidden = isPageHidden();
  if (hidden === lastHidden) return;
  lastHidden = hidden;
  document.documentElement.classList.toggle(PAGE_HIDDEN_CLASS, hidden);
  for (const listener of [...listeners]) listener(hidden);
}

/** Calls `listener` with each change of `isPageHidden()`; returns its removal. */
export function onPageVisibility(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function onVisibility(): void {
  if (!document.hidden) coreHidden = false;
  update();
}

// The page's own visibility is followed from the start, in every window.
if (typeof document !== 'undefined') document.addEventListener('visibilitychange', onVisibility);

/** Follows the core's word on this window, and the page's input, until the returned stop is called. */
export function followPageVisibility(): () => void {
  const shown = () => {
    if (!coreHidden) return;
    coreHidden = false;
    update();
  };
  window.addEventListener('focus', shown);
  window.addEventListener('pointerdown', shown, true);
  window.addEventListener('pointermove', shown, true);
  window.addEventListener('keydown', shown, true);
  let stopped = false;
  let unlisten: (() => void) | null = null;
  WindowsService.onWindowVisibilityChanged(({ window: label, visible }) => {
    if (label !== WindowsService.currentLabel()) return;
    coreHidden = visible !== true;
    update();
  }).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    () => undefined,
  );
  update();
  return () => {
    stopped = true;
    unlisten?.();
    window.removeEventListener('focus', shown);
    window.removeEventListener('pointerdown', shown, true);
    window.removeEventListener('pointermove', shown, true);
    window.removeEventListener('keydown', shown, true);
    coreHidden = false;
    update();
  };
}
