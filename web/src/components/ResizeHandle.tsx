import { useRef, type MouseEvent as ReactMouseEvent } from 'react';
import { useI18n } from '../i18n/useI18n';
import { log } from '../shell/frontendLog';
import { ShellWindow } from '../shell/services/shellWindow';
import { usePointerFrames } from '../shell/window/usePointerFrames';
import { liveResizeWindow } from './resizeWindow';

/** Logical points. */
export interface ResizeBounds {
  minWidth: number;
  maxWidth: number;
  minHeight: number;
  maxHeight: number;
}

export interface ResizeHandleProps extends ResizeBounds {
  /** Called once per resize, when the pointer has moved 3 pixels from the press. */
  onResizeStart?: () => void;
}

const START_DISTANCE = 3;

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

interface ResizeStart {
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
}

export function ResizeHandle({ minWidth, maxWidth, minHeight, maxHeight, onResizeStart }: ResizeHandleProps) {
  const { tc } = useI18n();
  const start = useRef<ResizeStart | null>(null);
  const notified = useRef(false);
  const onStart = useRef(onResizeStart);
  onStart.current = onResizeStart;

  const onMouseDown = (event: ReactMouseEvent) => {
    event.preventDefault();
    const { screenX, screenY } = event;
    Promise.all([ShellWindow.innerSize(), ShellWindow.scaleFactor()]).then(
      ([size, scale]) => {
        notified.current = false;
        start.current = { x: screenX, y: screenY, width: size.width / scale, height: size.height / scale, scale };
      },
      (error: unknown) => {
        log.error('❌ Failed to start manual resize:', { error: String(error) });
      },
    );
  };

  usePointerFrames(
    {
      active: () => start.current !== null,
      onFrame: (event) => {
        const from = start.current;
        if (from === null) return;
        const dx = event.screenX - from.x;
        const dy = event.screenY - from.y;
        if (!notified.current && Math.hypot(dx, dy) >= START_DISTANCE) {
          notified.current = true;
          onStart.current?.();
        }
        const width = clamp(from.width + dx, minWidth, maxWidth);
        const height = clamp(from.height + dy, minHeight, maxHeight);
        void liveResizeWindow(width, height, from.scale);
      },
      onRelease: () => {
        start.current = null;
        notified.current = false;
      },
    },
    [minWidth, maxWidth, minHeight, maxHeight],
  );

  return (
    <div
      data-testid="resize-handle"
      title={tc('resize')}
      onMouseDown={onMouseDown}
      className="no-drag group fixed bottom-0 end-0 z-50 size-10 cursor-nwse-resize"
    >
      <svg viewBox="0 0 40 40" className="size-full rtl:-scale-x-100" aria-hidden="true">
        <path
          d="M34 18 A16 16 0 0 1 18 34"
          fill="none"
          stroke="var(--theme-text)"
          strokeWidth="2"
          strokeLinecap="round"
          className="opacity-20 transition-opacity group-hover:opacity-60"
        />
      </svg>
    </div>
  );
}
