// Moves the borderless HUB window by a press on its own page: one move per
// display frame, always the newest pointer position.

import { useCallback, useRef } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { log } from '../frontendLog';
import { HudDragService } from '../services/hudDrag';
import { physicalScreenPoint } from './screenPoint';
import { usePointerFrames } from './usePointerFrames';

export function useHudDrag(): (event: ReactMouseEvent) => void {
  const dragging = useRef(false);

  usePointerFrames(
    {
      active: () => dragging.current,
      onFrame: (event) => {
        const { x, y } = physicalScreenPoint(event);
        HudDragService.dragMove(x, y).catch((error: unknown) => {
          log.error('❌ Failed to move HUD:', { error: String(error) });
        });
      },
      onRelease: () => {
        dragging.current = false;
        HudDragService.dragEnd().catch((error: unknown) => {
          log.error('❌ Failed to end HUD drag:', { error: String(error) });
        });
      },
    },
    [],
  );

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
