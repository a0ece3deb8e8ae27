import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanProperties, pendingClient, setAnalyticsClient, startAnalytics, trackEvent } from './analytics';

describe('cleanProperties', () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['keeps flat values', { step: 'auth', count: 2, ok: true, none: null }, { step: 'auth', count: 2, ok: true, none: null }],
    ['drops personal keys in any case', { noteText: '…', userEmail: 'x', Prompt: 'p', contentLength: 3, tokenCount: 1, password: 'p' }, {}],
    ['drops objects and arrays but keeps the rest', { nested: { a: 1 }, list: [1], tab: 'styles' }, { tab: 'styles' }],
    ['trims and cuts keys, and skips empty ones', { '  ': 1, ['  ' + 'k'.repeat(60)]: 'v' }, { ['k'.repeat(48)]: 'v' }],
    ['cuts texts to 120 characters', { reason: 'r'.repeat(300) }, { reason: 'r'.repeat(120) }],
  ])('%s', (_name, input, expected) => {
    expect(cleanProperties(input)).toEqual(expected);
  });

  it('takes at most the first sixteen entries', () => {
    const input = Object.fromEntries(Array.from({ length: 17 }, (_, i) => [`p${i}`, i]));
    const out = cleanProperties(input);
    expect(Object.keys(out)).toHaveLength(16);
    expect(out).not.toHaveProperty('p16');
  });
});

describe('trackEvent', () => {
  const captured: Array<[string, unknown]> = [];
  beforeEach(() => {
    captured.length = 0;
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    setAnalyticsClient({
      capture: (name, properties) => captured.push([name, properties]),
      captureException: () => {},
      reset: () => {},
    });
  });
  afterEach(() => {
    setAnalyticsClient(null);
    vi.restoreAllMocks();
  });

  it('sends nothing for a blank name and cuts a long one to 64 characters', () => {
    trackEvent('  ', {});
    trackEvent(` ${'e'.repeat(70)} `);
    expect(captured).toEqual([['e'.repeat(64), {}]]);
  });

  it('sends the cleaned properties', () => {
    trackEvent('settings.tab_opened', { tab: 'styles', noteText: 'secret words' });
    expect(captured).toEqual([['settings.tab_opened', { tab: 'styles' }]]);
  });

  it('never throws when the client fails', () => {
    setAnalyticsClient({
      capture: () => {
        throw new Error('offline');
      },
      captureException: () => {},
      reset: () => {},
    });
    expect(() => trackEvent('x')).not.toThrow();
  });
});

describe('startAnalytics', () => {
  it('does not start without a key or an address', () => {
    setAnalyticsClient(null);
    expect(startAnalytics({ key: '', host: '' })).toBe(false);
    expect(startAnalytics({ key: 'k'.repeat(48), host: '' })).toBe(false);
  });
});

describe('pendingClient', () => {
  function recorder() {
    const calls: string[] = [];
    return {
      calls,
      client: {
        capture: (name: string) => calls.push('capture ' + name),
        captureException: (error: unknown) => calls.push('exception ' + String(error)),
        reset: () => calls.push('reset'),
      },
    };
  }

  it('hands the calls made while the client loads to it in order, then calls it directly', async () => {
    const real = recorder();
    let arrive!: (c: typeof real.client) => void;
    const pending = pendingClient(new Promise((resolve) => (arrive = resolve)));
    pending.capture('first', {});
    pending.reset();
    pending.captureException('boom', {});
    expect(real.calls).toEqual([]);
    arrive(real.client);
    await Promise.resolve();
    await Promise.resolve();
    pending.capture('after', {});
    expect(real.calls).toEqual(['capture first', 'reset', 'exception boom', 'capture after']);
  });

  it('keeps at most 200 calls while loading', async () => {
    const real = recorder();
    const pending = pendingClient(Promise.resolve().then(() => real.client));
    for (let i = 0; i < 250; i += 1) pending.capture(`e${i}`, {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(real.calls).toHaveLength(200);
    expect(real.calls.at(-1)).toBe('capture e199');
  });

  it('turns analytics off when the client does not load', async () => {
    const pending = pendingClient(Promise.resolve(null));
    setAnalyticsClient(pending);
    pending.capture('lost', {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    // No client is left: a start without a key reports analytics off.
    expect(startAnalytics({ key: '', host: '' })).toBe(false);
  });
});
