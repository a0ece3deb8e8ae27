// The microphone indicator: a block's loudness against a tracked noise floor,
// with a gate that opens 6 dB above it and closes under 3 dB above it.

export function blockDb(samples: Int16Array): number {
  if (samples.length === 0) return -100;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i]! * samples[i]!;
  const rms = Math.sqrt(sum / samples.length);
  if (rms <= 0) return -100;
  return Math.max(-100, 20 * Math.log10(rms / 32768));
}

export class MicGate {
  private floor: number | null = null;
  private open = false;

  /** The indicator value 0..1 for a block at `db`. */
  next(db: number): number {
    if (this.floor === null) this.floor = db;
    else if (db < this.floor) this.floor += (db - this.floor) * 0.3;
    else if (db - this.floor <= 4) this.floor += (db - this.floor) * 0.05;
    this.floor = Math.min(this.floor, -30);
    const margin = db - this.floor;
    if (!this.open && margin >= 6 && db > -65) this.open = true;
    else if (this.open && margin < 3) this.open = false;
    if (db <= -90 || !this.open) return 0;
    return Math.min(1, Math.pow(Math.max(0, (margin - 3 + 2) / 16), 0.8));
  }

  get isOpen(): boolean {
    return this.open;
  }
}
