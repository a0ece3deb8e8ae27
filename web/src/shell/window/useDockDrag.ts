// Turns a press inside a "draggable-area" of the Listen and Ask pages into the
// native dock drag: one move per display frame, always the newest position.

import { useRef } from 'react';
import { log } from '../frontendLog';
import { PanelDockService, type DockWindowKind } from '../services/panelDock';
import { physicalScreenPoint } from './screenPoint';
import { usePointerFrames } from './usePointerFrames';

export function startsDockDrag(event: MouseEvent): boolean {
  if (event.button !== 0) return false;
  const target = event.target;
  if (!(target instanceof Element)) return false;
  return target.closest('.draggable-area') !== null && target.closest('.no-drag') === null;
}

export function useDockDrag(
  windowType: DockWindowKind | null,
  dragging: boolean,
  setDragging: (dragging: boolean) => void,
): void {
  // Read through references so the listeners stay installed across changes of dragging.
  const draggingRef = useRef(dragging);
  draggingRef.current = dragging;
  const setDraggingRef = useRef(setDragging);
  setDraggingRef.current = setDragging;

  const setDraggingNow = (value: boolean) => {
    draggingRef.current = value;
    setDraggingRef.current(value);
  };

  usePointerFrames(
    {
      active: () => draggingRef.current,
      onPress: (event) => {
        if (windowType === null || !startsDockDrag(event)) return;
        setDraggingNow(true);
        const { x, y } = physicalScreenPoint(event);
        PanelDockService.dragStart(windowType, x, y).catch((error: unknown) => {
          log.error('❌ Failed to start window dock drag:', { error: String(error) });
        });
        event.preventDefault();
      },
      onFrame: (event) => {
        if (windowType === null) return;
        const { x, y } = physicalScreenPoint(event);
        PanelDockService.dragMove(windowType, x, y).catch((error: unknown) => {
          log.error('❌ Failed to move docked window:', { error: String(error) });
        });
      },
      onRelease: () => {
        if (windowType === null) return;
        PanelDockService.dragEnd(windowType).catch((error: unknown) => {
          log.error('❌ Failed to end window dock drag:', { error: String(error) });
        });
        setDraggingNow(false);
      },
    },
    [windowType],
    windowType !== null,
  );
}
