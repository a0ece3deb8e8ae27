// Moves the borderless HUB window by a press on its own page: one move per
// display frame, always the newest pointer position.

import { useCallback, useEffect, useRef } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { log } from '../frontendLog';
import { HudDragService } from '../services/hudDrag';
import { physicalScreenPoint } from './screenPoint';

export function useHudDrag(): (event: ReactMouseEvent) => void {
  const dragging = useRef(false);

  useEffect(() => {
    let frame: number | null = null;
    let latest: MouseEvent | null = null;

    const onFrame = () => {
      frame = null;
      const event = latest;
      latest = null;
      if (event === null || !dragging.current) return;
      const { x, y } = physicalScreenPoint(event);
      HudDragService.dragMove(x, y).catch((error: unknown) => {
        log.error('❌ Failed to move HUD:', { error: String(error) });
      });
    };
    const onMove = (event: MouseEvent) => {
      if (!dragging.current) return;
      latest = event;
      if (frame === null) frame = requestAnimationFrame(onFrame);
    };
    const onUp = () => {
      if (!dragging.current) return;
      dragging.current = false;
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      latest = null;
      HudDragService.dragEnd().catch((error: unknown) => {
        log.error('❌ Failed to end HUD drag:', { error: String(error) });
      });
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, []);

  return useCallback((event: ReactMouseEvent) => {
    if (event.button !== 0) return;
    if (event.target instanceof Element && event.target.closest('.no-drag') !== null) return;
    // Set before the answer: a failed start still sends the moves and the end,
    // which the core ignores without an offset.
    dragging.current = true;
    const { x, y } = physicalScreenPoint(event);
    HudDragService.dragStart(x, y).catch((error: unknown) => {
      log.error('❌ Failed to start HUD drag:', { error: String(error) });
    });
    event.preventDefault();
  }, []);
}
