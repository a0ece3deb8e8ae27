// The model's voice: Base64 PCM16 chunks at 24 kHz played back to back, with
// an analyser for the speaking level.

export interface VoicePlayer {
  enqueue(base64: string): void;
  flush(): void;
  idle(): boolean;
  level(): number;
  close(): void;
  onDrained: (() => void) | null;
}

export const PLAYBACK_RATE = 24_000;
const LEAD_SECONDS = 0.03;

export function decodePcm16(base64: string): Float32Array<ArrayBuffer> {
  const binary = atob(base64);
  const count = Math.floor(binary.length / 2);
  const out = new Float32Array(count);
  for (let i = 0; i < count; i++) {
    const lo = binary.charCodeAt(2 * i);
    const hi = binary.charCodeAt(2 * i + 1);
    let value = (hi << 8) | lo;
    if (value >= 0x8000) value -= 0x10000;
    out[i] = value / 32768;
  }
  return out;
}

export function createVoicePlayer(): VoicePlayer {
  const context = new AudioContext({ sampleRate: PLAYBACK_RATE });
  const analyser = context.createAnalyser();
  analyser.fftSize = 512;
  analyser.connect(context.destination);
  const bytes = new Uint8Array(analyser.fftSize);
  const playing = new Set<AudioBufferSourceNode>();
  let nextStart = 0;

  const player: VoicePlayer = {
    onDrained: null,
    enqueue(base64) {
      const samples = decodePcm16(base64);
      if (samples.length === 0) return;
      const buffer = context.createBuffer(1, samples.length, PLAYBACK_RATE);
      buffer.copyToChannel(samples, 0);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(analyser);
      const at = Math.max(nextStart, context.currentTime + LEAD_SECONDS);
      source.start(at);
      nextStart = at + buffer.duration;
      playing.add(source);
      source.onended = () => {
        if (!playing.delete(source)) return;
        if (playing.size === 0) player.onDrained?.();
      };
      if (context.state === 'suspended') void context.resume().catch(() => undefined);
    },
    flush() {
      const sources = [...playing];
      playing.clear();
      for (const source of sources) {
        try {
          source.stop();
        } catch {
          // Already ended.
        }
      }
      nextStart = 0;
    },
    idle: () => playing.size === 0,
    level() {
      if (playing.size === 0) return 0;
      analyser.getByteTimeDomainData(bytes);
      let sum = 0;
      for (const v of bytes) {
        const x = (v - 128) / 128;
        sum += x * x;
      }
      return Math.min(1, 4 * Math.sqrt(sum / bytes.length));
    },
    close() {
      player.flush();
      player.onDrained = null;
      void context.close().catch(() => undefined);
    },
  };
  return player;
}
