// The ASCII logo's geometry, in units of a 1024-unit square, and the pure
// steps of one frame, kept apart from the canvas so they can be checked.

export type AsciiLogoMode = 'thinking' | 'listening' | 'speaking' | 'idle';

export const RING = { x: 512, y: 512, radius: 324, thickness: 72 } as const;
export const SPHERE = { x: 772, y: 512, radius: 196 } as const;
export const RAMP = ' .:-=+*#%@';

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export interface CellMetrics {
  logoSize: number;
  cellWidth: number;
  lineHeight: number;
  fontPx: number;
}

export function cellMetrics(width: number, height: number, fill: number): CellMetrics {
  const logoSize = Math.min(width, height) * fill;
  const cellWidth = clamp(Math.round(logoSize / 30), 3, 7);
  const lineHeight = Math.round((cellWidth * 12) / 7);
  return { logoSize, cellWidth, lineHeight, fontPx: lineHeight - 1 };
}

function easeInOutQuad(x: number): number {
  return x < 0.5 ? 2 * x * x : 1 - (-2 * x + 2) ** 2 / 2;
}

/** How far the sphere is pushed sideways, t in seconds. */
export function targetShift(mode: AsciiLogoMode, t: number, level: number): number {
  switch (mode) {
    case 'thinking': {
      const phase = (t % 2.6) / 2.6;
      const pingPong = phase < 0.5 ? phase * 2 : 2 - phase * 2;
      return -520 * easeInOutQuad(pingPong);
    }
    case 'speaking':
      return Math.sin(6 * t) * level * 22;
    case 'listening':
      return Math.sin(0.9 * t) * 8;
    case 'idle':
      return 0;
  }
}

export function breathing(mode: AsciiLogoMode, t: number): number {
  return Math.sin(t * (mode === 'idle' ? 1.1 : 1.7)) * 0.012;
}

/** Brightness 0..1 of one point in logo units: the lit sphere, then the ring. */
export function brightnessAt(x: number, y: number, shift: number, ringThickness: number): number {
  const d = (x - (SPHERE.x + shift)) / SPHERE.radius;
  const f = (y - SPHERE.y) / SPHERE.radius;
  if (d * d + f * f <= 1) {
    const m = Math.sqrt(Math.max(0, 1 - d * d - f * f));
    return 0.55 + 0.45 * clamp(-0.45 * d - 0.55 * f + 0.7 * m, 0, 1);
  }
  const u = Math.abs(Math.hypot(x - RING.x, y - RING.y) - RING.radius);
  const half = ringThickness / 2;
  if (u <= half) return 0.8 - 0.3 * (u / half) ** 2;
  return 0;
}

/** How far a cell has appeared, for reveal 0..1; cells of the sphere come last. */
export function cellVisibility(x: number, y: number, shift: number, reveal: number): number {
  const fromSphere = Math.hypot(x - (SPHERE.x + shift), y - SPHERE.y);
  let threshold: number;
  if (fromSphere <= SPHERE.radius) {
    threshold = 0.7 + 0.3 * (fromSphere / SPHERE.radius);
  } else {
    const angle = Math.atan2(y - RING.y, x - RING.x);
    threshold = 0.7 * (((angle + 2 * Math.PI) % (2 * Math.PI)) / (2 * Math.PI));
  }
  return clamp((reveal * 1.22 - threshold) / 0.22, 0, 1);
}

export function characterFor(brightness: number): string {
  if (brightness < 0.05) return ' ';
  return RAMP[Math.min(RAMP.length - 1, Math.floor(brightness ** 0.8 * 9))] ?? ' ';
}
