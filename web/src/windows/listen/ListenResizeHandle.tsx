// The grip between the Listen page's columns. The page resizes the side panel
// from onPointerDown and onKeyDown; the grip only shows which way it is drawn.

import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useI18n } from '../../i18n/useI18n';

export type GripDirection = 'left' | 'right' | null;

const DIRECTION_STEP = 2;

export interface ListenResizeHandleProps {
  onPointerDown: (event: ReactPointerEvent<HTMLButtonElement>) => void;
  onKeyDown: (event: KeyboardEvent<HTMLButtonElement>) => void;
}

export function ListenResizeHandle({ onPointerDown, onKeyDown }: ListenResizeHandleProps) {
  const { t } = useI18n();
  const [direction, setDirection] = useState<GripDirection>(null);
  const [dragging, setDragging] = useState(false);
  const stop = useRef<(() => void) | null>(null);

  useEffect(() => () => stop.current?.(), []);

  const pointerDown = (event: ReactPointerEvent<HTMLButtonElement>) => {
    onPointerDown(event);
    let lastX = event.clientX;
    setDragging(true);
    const move = (e: PointerEvent) => {
      const dx = e.clientX - lastX;
      if (Math.abs(dx) < DIRECTION_STEP) return;
      setDirection(dx < 0 ? 'left' : 'right');
      lastX = e.clientX;
    };
    const up = () => stop.current?.();
    stop.current?.();
    stop.current = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      stop.current = null;
      setDirection(null);
      setDragging(false);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up, { once: true });
  };

  return (
    <button
      type="button"
      data-action="listen-resize-side-panel"
      data-direction={direction ?? undefined}
      data-dragging={dragging ? 'true' : undefined}
      aria-label={t('listen', 'resize_side_panel', 'Resize side panel')}
      title={t('listen', 'resize_side_panel_hint', 'Drag to resize side panel')}
      onPointerDown={pointerDown}
      onKeyDown={onKeyDown}
      className="listen-resize-handle no-drag group"
    >
      <ChevronLeft aria-hidden="true" className="listen-resize-chevron" data-side="left" />
      <span aria-hidden="true" className="listen-resize-bar" />
      <ChevronRight aria-hidden="true" className="listen-resize-chevron" data-side="right" />
    </button>
  );
}
