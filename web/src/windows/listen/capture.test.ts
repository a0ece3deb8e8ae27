import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { convertToPcm16, createChunkSender, MAX_SENDS_IN_FLIGHT, nativeCaptureAvailable } from '../../audio/micPcmCapture';
import { audioCheckLine, meterWidth } from './listenLogic';

const samplesOf = (bytes: Uint8Array) => Array.from(new Int16Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 2));

describe('convertToPcm16', () => {
  it.each([
    [48_000, 2_048],
    [44_100, 2_229],
    [24_000, 4_096],
  ])('a 4,096-sample block at %i Hz gives %i samples', (rate, count) => {
    expect(convertToPcm16(new Float32Array(4096).fill(0.25), rate).byteLength).toBe(count * 2);
  });

  it.each([
    ['empty', new Float32Array(0), 48_000],
    ['rate 0', new Float32Array(8), 0],
    ['rate NaN', new Float32Array(8), Number.NaN],
    ['rate infinite', new Float32Array(8), Number.POSITIVE_INFINITY],
  ])('%s gives nothing', (_name, samples, rate) => {
    expect(convertToPcm16(samples, rate).byteLength).toBe(0);
  });

  it('scales negatives by 32768 and positives by 32767, clamps, and rounds halves upwards', () => {
    const out = samplesOf(convertToPcm16(new Float32Array([-1, 1, -2, 2, 0]), 24_000));
    expect(out).toEqual([-32768, 32767, -32768, 32767, 0]);
    // −2.5 / 32768 scaled back is exactly −2.5: the half goes up, to −2.
    expect(samplesOf(convertToPcm16(new Float32Array([-2.5 / 32768]), 24_000))).toEqual([-2]);
  });

  it('interpolates between neighbours when downsampling', () => {
    // 48 kHz: every other sample, positions 0 and 2.
    expect(samplesOf(convertToPcm16(new Float32Array([0, 0.5, 1, 1]), 48_000))).toEqual([0, 32767]);
  });
});

describe('chunk sender', () => {
  it('keeps at most four sends in flight and drops the fifth chunk', async () => {
    const pending: Array<() => void> = [];
    const send = vi.fn(() => new Promise<void>((resolve) => pending.push(resolve)));
    const sender = createChunkSender(send);
    const chunk = new Uint8Array(2);
    const taken = Array.from({ length: 5 }, () => sender.offer(chunk));
    expect(taken).toEqual([true, true, true, true, false]);
    expect(send).toHaveBeenCalledTimes(MAX_SENDS_IN_FLIGHT);
    pending[0]?.();
    await Promise.resolve();
    await Promise.resolve();
    expect(sender.offer(chunk)).toBe(true);
  });

  it('frees the place of a failed send', async () => {
    const sender = createChunkSender(() => Promise.reject(new Error('No active WebSocket')));
    for (let i = 0; i < 4; i++) sender.offer(new Uint8Array(2));
    await new Promise((r) => setTimeout(r, 0));
    expect(sender.inFlight).toBe(0);
  });
});

describe('native capture available', () => {
  const bridge = (nativeCapture?: boolean) =>
    ({ label: 'listen', onEvent: null, post: () => Promise.resolve('{"ok":null}'), nativeCapture }) as never;
  afterEach(() => {
    delete (window as { __VORN__?: unknown }).__VORN__;
    vi.restoreAllMocks();
  });

  it.each([
    ['a bridge that declares it', 'Linux x86_64', true, true],
    ['a bridge without native capture', 'Linux x86_64', false, false],
    ['an older bridge that says nothing', 'Linux x86_64', undefined, false],
    ['macOS whatever the bridge says', 'MacIntel', false, true],
  ])('%s', (_name, platform, declared, expected) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    Object.defineProperty(window, '__VORN__', { value: bridge(declared), configurable: true, writable: true });
    expect(nativeCaptureAvailable()).toBe(expected);
  });
});

describe('audio check view', () => {
  const base = { starting: false, active: false, detected: false, failed: false, ranBefore: false, level: 0 };
  it.each([
    [{ ...base, failed: true, starting: true, detected: true }, 'audio_check_failed'],
    [{ ...base, starting: true, detected: true }, 'audio_check_starting'],
    [{ ...base, detected: true, active: true }, 'audio_check_detected'],
    [{ ...base, active: true }, 'audio_check_waiting'],
    [{ ...base, ranBefore: true }, 'audio_check_silent'],
    [base, null],
  ])('%j shows %s', (view, line) => {
    expect(audioCheckLine(view)).toBe(line);
  });

  it.each([
    [0, 0],
    [0.01, 18],
    [0.25, 90],
    [1, 100],
  ])('level %f fills %f %%', (level, width) => {
    expect(meterWidth(level)).toBeCloseTo(width, 6);
  });
});

// The hook against a fake bridge: the three commands and a clock of our own.
describe('useAudioCheck', () => {
  interface Call {
    cmd: string;
    args: Record<string, unknown>;
  }
  let calls: Call[];
  let statuses: Array<Record<string, unknown> | string>;

  beforeEach(() => {
    vi.useFakeTimers();
    calls = [];
    statuses = [];
    Object.defineProperty(window, '__VORN__', {
      configurable: true,
      writable: true,
      value: {
        label: 'listen',
        onEvent: null,
        nativeCapture: true,
        post: (message: string) => {
          const call = JSON.parse(message) as Call;
          calls.push(call);
          if (call.cmd === 'request_microphone_access') return Promise.resolve('{"ok":true}');
          if (call.cmd === 'audio_check_status') {
            const next = statuses.shift() ?? { active: true, received: false, detected: false, level: 0, failed: false };
            return Promise.resolve(typeof next === 'string' ? JSON.stringify({ err: next }) : JSON.stringify({ ok: next }));
          }
          return Promise.resolve('{"ok":null}');
        },
      },
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    delete (window as { __VORN__?: unknown }).__VORN__;
  });

  const load = async () => (await import('./useAudioCheck')).useAudioCheck;
  const flush = async (ms = 0) => {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  };
  const commands = () => calls.map((c) => c.cmd).filter((c) => c !== 'frontend_log');

  it('polls every 150 ms, shows each status and stops when one reports inactive', async () => {
    const useAudioCheck = await load();
    const { result } = renderHook(() => useAudioCheck('mic'));
    statuses.push({ active: true, received: true, detected: true, level: 0.2, failed: false });
    statuses.push({ active: false, received: true, detected: true, level: 0, failed: false });
    await act(async () => {
      void result.current.start();
    });
    await flush();
    const id = calls.find((c) => c.cmd === 'start_audio_check')?.args.id as string;
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(calls.find((c) => c.cmd === 'start_audio_check')?.args.source).toBe('mic');
    await flush(149);
    expect(commands()).not.toContain('audio_check_status');
    await flush(1);
    expect(result.current.state).toMatchObject({ active: true, detected: true, level: 0.2 });
    await flush(150);
    expect(commands().filter((c) => c === 'stop_audio_check')).toHaveLength(1);
    expect(result.current.state).toMatchObject({ active: false, level: 0, detected: true, failed: false });
    await flush(1_000);
    expect(commands().filter((c) => c === 'audio_check_status')).toHaveLength(2);
  });

  it('stops by itself 15 s after the start, and a new run takes a new id', async () => {
    const useAudioCheck = await load();
    const { result } = renderHook(() => useAudioCheck('system'));
    await act(async () => {
      void result.current.start();
    });
    await flush(14_999);
    expect(commands()).not.toContain('stop_audio_check');
    await flush(1);
    expect(commands()).toContain('stop_audio_check');
    expect(commands()).not.toContain('request_microphone_access');
    await act(async () => {
      void result.current.start();
    });
    await flush();
    const ids = calls.filter((c) => c.cmd === 'start_audio_check').map((c) => c.args.id);
    expect(new Set(ids).size).toBe(2);
  });

  it('a failed poll marks the run failed and stops it', async () => {
    const useAudioCheck = await load();
    const { result } = renderHook(() => useAudioCheck('mic'));
    statuses.push('audio_check_replaced');
    await act(async () => {
      void result.current.start();
    });
    await flush(150);
    await flush();
    expect(result.current.state.failed).toBe(true);
    expect(commands()).toContain('stop_audio_check');
  });
});
