// Pointer moves coalesced per display frame, for the drags and the resize
// that move a native window: however fast the pointer, one native call per
// frame, always with the newest position.

import { useEffect, useRef, type DependencyList } from 'react';

export interface PointerFrameHandlers {
  /** Whether a gesture is under way; moves and releases outside one are ignored. */
  active: () => boolean;
  /** Once per frame while active, with the newest move since the last frame. */
  onFrame: (event: MouseEvent) => void;
  /** A release while active; the frame still pending is dropped first. */
  onRelease: () => void;
  /** A press anywhere in the window, for gestures that start on the window itself. */
  onPress?: (event: MouseEvent) => void;
}

/**
 * Listens on the window while `enabled`; the listeners are installed again
 * (and a pending frame dropped) when `deps` change. The handlers may be new
 * closures on every render: the latest ones are called.
 */
export function usePointerFrames(handlers: PointerFrameHandlers, deps: DependencyList, enabled = true): void {
  const current = useRef(handlers);
  current.current = handlers;

  useEffect(() => {
    if (!enabled) return;
    let frame: number | null = null;
    let latest: MouseEvent | null = null;

    const onFrame = () => {
      frame = null;
      const event = latest;
      latest = null;
      if (event === null || !current.current.active()) return;
      current.current.onFrame(event);
    };
    const onDown = (event: MouseEvent) => current.current.onPress?.(event);
    const onMove = (event: MouseEvent) => {
      if (!current.current.active()) return;
      latest = event;
      if (frame === null) frame = requestAnimationFrame(onFrame);
    };
    const onUp = () => {
      if (!current.current.active()) return;
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      latest = null;
      current.current.onRelease();
    };

    window.addEventListener('mousedown', onDown);
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [enabled, ...deps]);
}
