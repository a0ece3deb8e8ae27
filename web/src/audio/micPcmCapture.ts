// Microphone capture in the page, for Listen in a shell without native capture
// and for the spoken practice: an audio worklet hands 4,096-sample blocks of the
// first channel to the page, which turns each into 16-bit mono samples at 24,000 Hz.

import { log } from '../shell/frontendLog';

export const WORKLET_NAME = 'pcm-chunk-processor';
export const WORKLET_CHUNK = 4096;
export const PCM_RATE = 24_000;
export const MAX_SENDS_IN_FLIGHT = 4;

// The worklet runs on the audio rendering thread; it is loaded from this text.
export const WORKLET_SOURCE = `
class PCMChunkProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.buffer = new Float32Array(${WORKLET_CHUNK});
    this.offset = 0;
  }
  process(inputs) {
    const input = inputs[0];
    const channel = input && input[0];
    if (!channel) return true;
    let read = 0;
    while (read < channel.length) {
      const take = Math.min(channel.length - read, this.buffer.length - this.offset);
      this.buffer.set(channel.subarray(read, read + take), this.offset);
      this.offset += take;
      read += take;
      if (this.offset === this.buffer.length) {
        const full = this.buffer;
        this.port.postMessage(full, [full.buffer]);
        this.buffer = new Float32Array(${WORKLET_CHUNK});
        this.offset = 0;
      }
    }
    return true;
  }
}
registerProcessor('${WORKLET_NAME}', PCMChunkProcessor);
`;

/** Halves round upwards, towards positive infinity: −2.5 gives −2. */
const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** One block of float samples at `rate` as the bytes of 16-bit samples at 24,000 Hz. */
export function convertToPcm16(samples: Float32Array, rate: number): Uint8Array {
  const n = samples.length;
  if (n === 0 || !Number.isFinite(rate) || rate <= 0) return new Uint8Array(0);
  const count = Math.max(1, Math.round((n * PCM_RATE) / rate));
  const step = rate / PCM_RATE;
  const out = new Int16Array(count);
  for (let i = 0; i < count; i++) {
    const pos = i * step;
    const idx = Math.floor(pos);
    const next = Math.min(idx + 1, n - 1);
    const frac = pos - idx;
    const a = samples[Math.min(idx, n - 1)] as number;
    const b = samples[next] as number;
    const v = Math.max(-1, Math.min(1, a * (1 - frac) + b * frac));
    out[i] = roundHalfUp(v < 0 ? v * 32768 : v * 32767);
  }
  return new Uint8Array(out.buffer);
}

/** The level of a chunk of 16-bit samples: min(1, rms / 32767). */
export function pcmLevel(bytes: Uint8Array): number {
  const samples = new Int16Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.byteLength / 2));
  if (samples.length === 0) return 0;
  let sum = 0;
  for (const s of samples) sum += s * s;
  return Math.min(1, Math.sqrt(sum / samples.length) / 32767);
}

export function base64Of(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}

/**
 * Sends chunks with at most four calls in flight: a chunk that comes while
 * four are pending is dropped, not queued. A failed send only frees its place.
 */
export function createChunkSender(send: (chunk: Uint8Array) => Promise<unknown>) {
  let inFlight = 0;
  return {
    offer(chunk: Uint8Array): boolean {
      if (inFlight >= MAX_SENDS_IN_FLIGHT) return false;
      inFlight += 1;
      send(chunk)
        .catch((error: unknown) => log.debug('sendAudioChunk failed', { error: String(error) }))
        .finally(() => {
          inFlight -= 1;
        });
      return true;
    },
    get inFlight() {
      return inFlight;
    },
  };
}

type AudioContextCtor = new () => AudioContext;

function audioContextCtor(): AudioContextCtor | null {
  const w = window as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

export type StopCapture = () => void;

/** Starts the capture of a media stream; null when it cannot start. */
export async function startMicPcmCapture(
  stream: MediaStream,
  onChunk: (chunk: Uint8Array) => void,
  onEnd?: () => void,
): Promise<StopCapture | null> {
  const Ctor = audioContextCtor();
  if (!Ctor) return null;
  const context = new Ctor();
  const source = context.createMediaStreamSource(stream);
  const silence = context.createGain();
  silence.gain.value = 0;
  const destination = context.createMediaStreamDestination();
  const url = URL.createObjectURL(new Blob([WORKLET_SOURCE], { type: 'text/javascript' }));
  let node: AudioWorkletNode;
  try {
    await context.audioWorklet.addModule(url);
    node = new AudioWorkletNode(context, WORKLET_NAME, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
    });
  } catch (error) {
    URL.revokeObjectURL(url);
    void context.close().catch(() => undefined);
    log.warn('AudioWorklet mic capture init failed', { error: String(error) });
    return null;
  }

  const onMessage = (event: MessageEvent) => {
    try {
      const bytes = convertToPcm16(new Float32Array(event.data as ArrayBufferLike), context.sampleRate);
      if (bytes.byteLength > 0) onChunk(bytes);
    } catch (error) {
      log.debug('AudioWorklet mic chunk conversion failed', { error: String(error) });
    }
  };
  node.port.onmessage = onMessage;
  source.connect(node);
  node.connect(silence);
  silence.connect(destination);

  let ended = false;
  const tracks = stream.getAudioTracks();
  const signalEnd = () => {
    if (ended || !onEnd) return;
    ended = true;
    onEnd();
  };
  const unwatch: Array<() => void> = [];
  if (onEnd) {
    for (const track of tracks) {
      track.addEventListener('ended', signalEnd);
      unwatch.push(() => track.removeEventListener('ended', signalEnd));
      if (track.readyState === 'ended') queueMicrotask(signalEnd);
    }
    node.addEventListener('processorerror', signalEnd);
    unwatch.push(() => node.removeEventListener('processorerror', signalEnd));
  }

  const quietly = (step: () => unknown) => {
    try {
      const result = step();
      if (result instanceof Promise) result.catch(() => undefined);
    } catch {
      // Stopping goes on whatever one step says.
    }
  };
  return () => {
    ended = true;
    unwatch.forEach((u) => quietly(u));
    quietly(() => {
      node.port.onmessage = null;
    });
    quietly(() => node.disconnect());
    quietly(() => source.disconnect());
    quietly(() => silence.disconnect());
    quietly(() => context.close());
    quietly(() => URL.revokeObjectURL(url));
    stream.getTracks().forEach((t) => quietly(() => t.stop()));
  };
}

/**
 * "Native capture available": true on macOS and in a shell whose bridge
 * declares native capture; only otherwise does the page capture itself.
 */
export function nativeCaptureAvailable(): boolean {
  const platform = typeof navigator === 'undefined' ? '' : (navigator.platform ?? '');
  if (platform.toUpperCase().includes('MAC')) return true;
  return typeof window !== 'undefined' && window.__VORN__?.nativeCapture === true;
}
