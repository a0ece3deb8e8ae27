import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanProperties, setAnalyticsClient, startAnalytics, trackEvent } from './analytics';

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
