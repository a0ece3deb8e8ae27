// The page's own microphone capture: an audio worklet collects blocks of
// 4,096 samples, each resampled linearly to 24 kHz and sent on as 16-bit
// little-endian PCM.

export const CAPTURE_RATE = 24_000;
export const BLOCK_SAMPLES = 4_096;

const WORKLET = `
class PcmChunkProcessor extends AudioWorkletProcessor {
  constructor() { super(); this.buffer = new Float32Array(${BLOCK_SAMPLES}); this.filled = 0; }
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel) {
      let i = 0;
      while (i < channel.length) {
        const n = Math.min(channel.length - i, this.buffer.length - this.filled);
        this.buffer.set(channel.subarray(i, i + n), this.filled);
        this.filled += n; i += n;
        if (this.filled === this.buffer.length) { this.port.postMessage(this.buffer.slice(0)); this.filled = 0; }
      }
    }
    return true;
  }
}
registerProcessor('pcm-chunk-processor', PcmChunkProcessor);
`;

/** Linear resampling of one block from `fromRate` to 24 kHz. */
export function resampleLinear(block: Float32Array, fromRate: number): Float32Array {
  if (fromRate === CAPTURE_RATE || block.length === 0) return block;
  const count = Math.max(1, Math.round((block.length * CAPTURE_RATE) / fromRate));
  const out = new Float32Array(count);
  const step = fromRate / CAPTURE_RATE;
  for (let i = 0; i < count; i++) {
    const pos = i * step;
    const j = Math.floor(pos);
    const a = block[Math.min(j, block.length - 1)]!;
    const b = block[Math.min(j + 1, block.length - 1)]!;
    out[i] = a + (b - a) * (pos - j);
  }
  return out;
}

export function toPcm16(samples: Float32Array): Uint8Array {
  const out = new Uint8Array(samples.length * 2);
  const view = new DataView(out.buffer);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]!));
    view.setInt16(2 * i, s < 0 ? Math.round(s * 32768) : Math.round(s * 32767), true);
  }
  return out;
}

export type StopCapture = () => void;

/** Starts the capture; null when the worklet cannot start. */
export async function startMicPcmCapture(
  stream: MediaStream,
  onChunk: (pcm: Uint8Array) => void,
  onLost: () => void,
): Promise<StopCapture | null> {
  let context: AudioContext | null = null;
  let lost = false;
  const tracks = stream.getAudioTracks();
  const lose = () => {
    if (lost) return;
    lost = true;
    onLost();
  };
  try {
    context = new AudioContext();
    const url = URL.createObjectURL(new Blob([WORKLET], { type: 'application/javascript' }));
    try {
      await context.audioWorklet.addModule(url);
    } finally {
      URL.revokeObjectURL(url);
    }
    const source = context.createMediaStreamSource(stream);
    const node = new AudioWorkletNode(context, 'pcm-chunk-processor');
    const rate = context.sampleRate;
    node.port.onmessage = (event: MessageEvent<Float32Array>) => {
      if (!lost) onChunk(toPcm16(resampleLinear(event.data, rate)));
    };
    node.onprocessorerror = lose;
    source.connect(node);
    for (const track of tracks) track.addEventListener('ended', lose);
    const running = context;
    return () => {
      lost = true;
      for (const track of tracks) track.removeEventListener('ended', lose);
      node.port.onmessage = null;
      try {
        source.disconnect();
        node.disconnect();
      } catch {
        // Already disconnected.
      }
      void running.close().catch(() => undefined);
    };
  } catch {
    if (context) void context.close().catch(() => undefined);
    return null;
  }
}
