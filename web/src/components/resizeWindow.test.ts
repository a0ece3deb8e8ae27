import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { log } from '../shell/frontendLog';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { liveResizeWindow, resizeWindow } from './resizeWindow';

describe('resizeWindow', () => {
  let bridge: FakeBridge;
  let size: { width: number; height: number };
  let obeys: boolean;

  beforeEach(() => {
    vi.useFakeTimers();
    size = { width: 800, height: 400 };
    obeys = true;
    bridge = installFakeBridge('listen');
    bridge.on('plugin:window|inner_size', () => ({ ...size }));
    bridge.on('plugin:window|scale_factor', () => 2);
    bridge.on('plugin:window|set_size', (args) => {
      if (obeys) size = { width: args.width as number, height: args.height as number };
      return null;
    });
  });
  afterEach(() => {
    removeFakeBridge();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const requested = () =>
    bridge.calls.filter((c) => c.cmd === 'plugin:window|set_size').map((c) => [c.args.width, c.args.height]);

  it('runs in call order, keeps a missing dimension and ends in the last size', async () => {
    const first = resizeWindow(500.4, undefined);
    const second = resizeWindow(undefined, 300);
    await vi.runAllTimersAsync();
    await Promise.all([first, second]);
    expect(requested()).toEqual([
      [1001, 400],
      [1001, 600],
    ]);
    expect(size).toEqual({ width: 1001, height: 600 });
  });

  it('gives up on a refused resize after 800 ms, logs it, and runs the next one', async () => {
    const errors = vi.spyOn(log, 'error').mockImplementation(() => {});
    obeys = false;
    const refused = resizeWindow(600, 600);
    const next = resizeWindow(700, 700);
    await vi.advanceTimersByTimeAsync(790);
    expect(requested()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(30);
    await refused;
    expect(errors).toHaveBeenCalledWith('❌ Window resize did not settle in time', { targetWidth: 600, targetHeight: 600 });
    expect(requested()).toEqual([
      [1200, 1200],
      [1400, 1400],
    ]);
    obeys = true;
    await vi.runAllTimersAsync();
    await next;
  });

  it('live resize converts with the given scale and never rejects', async () => {
    const errors = vi.spyOn(log, 'error').mockImplementation(() => {});
    await liveResizeWindow(400.3, 200, 1.5);
    expect(requested()).toEqual([[600, 300]]);
    bridge.on('plugin:window|set_size', () => {
      throw new Error('refused');
    });
    await liveResizeWindow(1, 1, 1);
    expect(errors).toHaveBeenCalledWith('❌ Failed to live-resize window:', { error: 'refused' });
  });
});
