// The head's target pose by state, and its smoothing towards it.

export type HeadState = 'idle' | 'listening' | 'thinking' | 'speaking';

export interface Pose {
  yaw: number;
  pitch: number;
  roll: number;
  mouth: number;
  lookX: number;
  lookY: number;
  blink: number;
  light: number;
}

export const INITIAL_POSE: Pose = { yaw: 0, pitch: 0, roll: 0, mouth: 0, lookX: 0, lookY: 0, blink: 0, light: -0.55 };

/** A 140 ms blink every `period` seconds. */
export function blinkAt(t: number, period: number): number {
  const u = (t % period) / 0.14;
  return u >= 0 && u <= 1 ? Math.sin(Math.PI * u) : 0;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export function targetPose(state: HeadState, t: number, level: number): Pose {
  const n = clamp01(level);
  const s = Math.sin;
  switch (state) {
    case 'speaking':
      return {
        yaw: 0.05 * s(0.6 * t),
        pitch: 0.02 + 0.06 * n + 0.012 * s(5.1 * t),
        roll: 0.015 * s(0.45 * t),
        mouth: clamp01(1.1 * Math.pow(n, 0.8) + (n > 0.08 ? 0.05 * s(9 * t) : 0)),
        lookX: 0,
        lookY: 0,
        blink: blinkAt(t, 4.2),
        light: -0.55 + 0.25 * s(0.3 * t),
      };
    case 'thinking':
      return {
        yaw: 0.14 * s(0.5 * t),
        pitch: -0.05 + 0.02 * s(0.9 * t),
        roll: 0.04 * s(0.7 * t),
        mouth: 0,
        lookX: 0.5 * s(0.8 * t),
        lookY: 0.55,
        blink: blinkAt(t, 5.6),
        light: -0.55 + 0.9 * t,
      };
    case 'listening':
      return {
        yaw: 0.04 * s(0.4 * t),
        pitch: 0.035 + 0.01 * s(0.8 * t),
        roll: 0.05 + 0.012 * s(0.5 * t),
        mouth: 0,
        lookX: 0.05 * s(0.5 * t),
        lookY: -0.05,
        blink: blinkAt(t, 5),
        light: -0.55 + 0.15 * s(0.25 * t),
      };
    default:
      return {
        yaw: 0.07 * s(0.35 * t),
        pitch: 0.015 * s(0.5 * t),
        roll: 0,
        mouth: 0,
        lookX: 0.15 * s(0.3 * t),
        lookY: 0,
        blink: blinkAt(t, 4.6),
        light: -0.55 + 0.2 * s(0.2 * t),
      };
  }
}

export const RATES = { level: 25, anchor: 8, angles: 7, look: 10, light: 3, mouthOpen: 32, mouthClose: 14 };

export const approach = (from: number, to: number, rate: number, dt: number) => from + (to - from) * (1 - Math.exp(-rate * dt));

export function smoothPose(pose: Pose, target: Pose, dt: number): Pose {
  return {
    yaw: approach(pose.yaw, target.yaw, RATES.angles, dt),
    pitch: approach(pose.pitch, target.pitch, RATES.angles, dt),
    roll: approach(pose.roll, target.roll, RATES.angles, dt),
    mouth: approach(pose.mouth, target.mouth, target.mouth > pose.mouth ? RATES.mouthOpen : RATES.mouthClose, dt),
    lookX: approach(pose.lookX, target.lookX, RATES.look, dt),
    lookY: approach(pose.lookY, target.lookY, RATES.look, dt),
    blink: target.blink,
    light: approach(pose.light, target.light, RATES.light, dt),
  };
}

/** The speed watch: every 90 counted frames, "fast" over 28 ms turns "safe"; "safe" over 70 ms fails. */
export class SpeedWatch {
  mode: 'fast' | 'safe' = 'fast';
  private sum = 0;
  private count = 0;

  /** False once the machine is too slow. */
  frame(gapMs: number): boolean {
    if (gapMs > 250) return true;
    this.sum += gapMs;
    this.count += 1;
    if (this.count < 90) return true;
    const mean = this.sum / this.count;
    this.sum = 0;
    this.count = 0;
    if (this.mode === 'fast' && mean > 28) this.mode = 'safe';
    else if (this.mode === 'safe' && mean > 70) return false;
    return true;
  }

  get interval(): number {
    return this.mode === 'fast' ? 1000 / 60 : 1000 / 30;
  }
}

/** Rec. 601 luma of an "rgb(...)" colour, 0..1; null when unreadable. */
export function cssColour(text: string): [number, number, number] | null {
  const m = /rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)/.exec(text);
  if (!m) return null;
  return [Number(m[1]) / 255, Number(m[2]) / 255, Number(m[3]) / 255];
}

export const luma = ([r, g, b]: [number, number, number]) => 0.299 * r + 0.587 * g + 0.114 * b;
