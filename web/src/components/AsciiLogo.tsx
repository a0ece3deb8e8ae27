import { useEffect, useRef, type RefObject } from 'react';
import {
  breathing,
  brightnessAt,
  cellMetrics,
  cellVisibility,
  characterFor,
  RING,
  targetShift,
  type AsciiLogoMode,
} from './asciiLogoFrame';
import { isPageHidden, onPageVisibility } from '../shell/window/pageVisibility';

export interface AsciiLogoProps {
  mode?: AsciiLogoMode;
  /** 0..1, or a live reference to a microphone or voice level. */
  level?: number | RefObject<number>;
  anchor?: number;
  active?: boolean;
  dim?: boolean;
  /** A square size in px; without it the canvas fills its parent. */
  size?: number;
  fill?: number;
  alwaysAnimate?: boolean;
  revealMs?: number;
  className?: string;
}

const FRAME_MS = 1000 / 30;
/** The next frame is asked for this much before it is due, so it lands on the display's next refresh. */
const FRAME_LEAD_MS = 12;
/** A refresh this close before a frame is due draws it rather than wait a whole refresh more. */
const FRAME_SLACK_MS = 4;

function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
const easeInOutCubic = (x: number) => (x < 0.5 ? 4 * x * x * x : 1 - (-2 * x + 2) ** 3 / 2);

export function AsciiLogo({
  mode = 'thinking',
  level = 0,
  anchor = 0.5,
  active = true,
  dim = false,
  size,
  fill,
  alwaysAnimate = false,
  revealMs,
  className = '',
}: AsciiLogoProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  // Read each frame, so a change of mode or level never restarts the loop.
  const props = useRef({ mode, level, anchor });
  props.current = { mode, level, anchor };
  const fillShare = fill ?? (size !== undefined ? 1.3 : 0.62);

  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext('2d');
    if (!canvas || !context || !active) return;

    const smooth = { level: 0, anchor: props.current.anchor, shift: 0 };
    const startedAt = performance.now();
    const stillFrame = prefersReducedMotion() && !alwaysAnimate;
    const revealing = revealMs !== undefined && revealMs > 0 && !prefersReducedMotion();
    let frame: number | null = null;
    let lastDrawn = Number.NEGATIVE_INFINITY;

    const draw = (now: number) => {
      const ratio = window.devicePixelRatio || 1;
      const rect = canvas.getBoundingClientRect();
      const width = Math.max(1, Math.round(rect.width * ratio));
      const height = Math.max(1, Math.round(rect.height * ratio));
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;

      const t = (now - startedAt) / 1000;
      const { mode: m, level: l, anchor: a } = props.current;
      const rawLevel = typeof l === 'number' ? l : (l.current ?? 0);
      smooth.level += (clamp01(rawLevel) - smooth.level) * 0.3;
      smooth.anchor += (a - smooth.anchor) * 0.12;
      smooth.shift += (targetShift(m, t, smooth.level) - smooth.shift) * 0.14;

      const metrics = cellMetrics(width, height, fillShare);
      const speaking = m === 'speaking';
      const scale = (metrics.logoSize / 1024) * (1 + breathing(m, t) + (speaking ? smooth.level * 0.09 : 0));
      const thickness = RING.thickness * (speaking ? 1 + smooth.level * 0.5 : 1);
      const reveal = revealing ? easeInOutCubic(clamp01((now - startedAt) / (revealMs ?? 1))) : 1;

      context.clearRect(0, 0, width, height);
      context.font = `${metrics.fontPx}px ui-monospace, monospace`;
      context.textAlign = 'center';
      context.textBaseline = 'middle';
      context.fillStyle = getComputedStyle(canvas).color || '#fff';

      const cx = width * smooth.anchor;
      const cy = height / 2;
      const half = 512 * scale;
      const { cellWidth: cw, lineHeight: lh } = metrics;
      const toUnits = (px: number, py: number) => [(px - cx) / scale + 512, (py - cy) / scale + 512] as const;

      for (let y = Math.max(0, Math.floor((cy - half) / lh) * lh); y < Math.min(height, cy + half); y += lh) {
        for (let x = Math.max(0, Math.floor((cx - half) / cw) * cw); x < Math.min(width, cx + half); x += cw) {
          const [ux, uy] = toUnits(x + cw / 2, y + lh / 2);
          const visibility = reveal >= 1 ? 1 : cellVisibility(ux, uy, smooth.shift, reveal);
          if (visibility <= 0) continue;
          let sum = 0;
          for (const sy of [0.25, 0.75]) {
            for (const sx of [0.25, 0.75]) {
              const [px, py] = toUnits(x + cw * sx, y + lh * sy);
              sum += brightnessAt(px, py, smooth.shift, thickness);
            }
          }
          const char = characterFor((sum / 4) * (0.25 + 0.75 * visibility));
          if (char === ' ') continue;
          context.globalAlpha = visibility;
          context.fillText(char, x + cw / 2, y + lh / 2);
        }
      }
      context.globalAlpha = 1;
    };

    // Drawn 30 times a second, and woken no more often than that: between two
    // frames the loop sleeps on a timer rather than on every display refresh.
    let wake: ReturnType<typeof setTimeout> | null = null;
    const schedule = (delay: number) => {
      if (delay <= 0) {
        frame = requestAnimationFrame(tick);
        return;
      }
      wake = setTimeout(() => {
        wake = null;
        if (!isPageHidden()) frame = requestAnimationFrame(tick);
      }, delay);
    };
    const tick = (now: number) => {
      frame = null;
      if (isPageHidden()) return;
      const due = FRAME_MS - (now - lastDrawn);
      if (due <= FRAME_SLACK_MS) {
        lastDrawn = now;
        draw(now);
        schedule(FRAME_MS - FRAME_LEAD_MS);
      } else {
        schedule(due - FRAME_LEAD_MS);
      }
    };

    if (stillFrame) {
      draw(performance.now());
      return;
    }
    const stopFollowing = onPageVisibility((hidden) => {
      if (!hidden && frame === null && wake === null) frame = requestAnimationFrame(tick);
    });
    frame = requestAnimationFrame(tick);
    return () => {
      stopFollowing();
      if (frame !== null) cancelAnimationFrame(frame);
      if (wake !== null) clearTimeout(wake);
    };
  }, [active, alwaysAnimate, revealMs, fillShare]);

  const box = size !== undefined ? { width: size, height: size } : { width: '100%', height: '100%' };
  return (
    <canvas
      ref={canvasRef}
      aria-hidden="true"
      className={className}
      style={{ ...box, display: 'block', opacity: dim ? 0.12 : 1 }}
    />
  );
}
