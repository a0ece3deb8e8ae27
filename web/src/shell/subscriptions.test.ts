import { describe, expect, it, vi } from 'vitest';
import { flush } from '../test/fakeBridge';
import { subscriptionGroup } from './subscriptions';

describe('subscriptionGroup', () => {
  it('releases held subscriptions together and a late one as soon as it arrives', async () => {
    const early = vi.fn();
    const late = vi.fn();
    let resolveLate: (fn: () => void) => void = () => {};
    const group = subscriptionGroup();
    group.add(Promise.resolve(early));
    group.add(new Promise((resolve) => (resolveLate = resolve)));
    await flush();

    group.release();
    expect(early).toHaveBeenCalledTimes(1);
    expect(late).not.toHaveBeenCalled();

    resolveLate(late);
    await flush();
    expect(late).toHaveBeenCalledTimes(1);
    group.release();
    expect(early).toHaveBeenCalledTimes(1);
  });

  it('logs a failed subscription and keeps the others', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const kept = vi.fn();
    const group = subscriptionGroup();
    group.add(Promise.reject('listen refused'), 'theme-sync');
    group.add(Promise.resolve(kept));
    await flush();
    group.release();
    expect(kept).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith(
      expect.stringContaining('Failed to subscribe to theme-sync'),
      '{"error":"listen refused"}',
    );
    vi.restoreAllMocks();
  });
});
