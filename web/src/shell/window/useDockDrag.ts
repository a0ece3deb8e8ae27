// Turns a press inside a "draggable-area" of the Listen and Ask pages into the
// native dock drag: one move per display frame, always the newest position.

import { useEffect, useRef } from 'react';
import { log } from '../frontendLog';
import { PanelDockService, type DockWindowKind } from '../services/panelDock';
import { physicalScreenPoint } from './screenPoint';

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

  useEffect(() => {
    if (windowType === null) return;
    let frame: number | null = null;
    let latest: MouseEvent | null = null;

    const setDraggingNow = (value: boolean) => {
      draggingRef.current = value;
      setDraggingRef.current(value);
    };

    const onDown = (event: MouseEvent) => {
      if (!startsDockDrag(event)) return;
      setDraggingNow(true);
      const { x, y } = physicalScreenPoint(event);
      PanelDockService.dragStart(windowType, x, y).catch((error: unknown) => {
        log.error('❌ Failed to start window dock drag:', { error: String(error) });
      });
      event.preventDefault();
    };

    const onFrame = () => {
      frame = null;
      const event = latest;
      latest = null;
      if (event === null || !draggingRef.current) return;
      const { x, y } = physicalScreenPoint(event);
      PanelDockService.dragMove(windowType, x, y).catch((error: unknown) => {
        log.error('❌ Failed to move docked window:', { error: String(error) });
      });
    };

    const onMove = (event: MouseEvent) => {
      if (!draggingRef.current) return;
      latest = event;
      if (frame === null) frame = requestAnimationFrame(onFrame);
    };

    const onUp = () => {
      if (!draggingRef.current) return;
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      latest = null;
      PanelDockService.dragEnd(windowType).catch((error: unknown) => {
        log.error('❌ Failed to end window dock drag:', { error: String(error) });
      });
      setDraggingNow(false);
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
  }, [windowType]);
}
