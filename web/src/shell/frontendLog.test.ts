import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FrontendLog, LogLevel, redactText, redactValue } from './frontendLog';

describe('redactText', () => {
  it.each([
    ['Bearer token in a header', 'Authorization: Bearer abc.DEF-123_x~+/=', 'Authorization: Bearer [REDACTED]'],
    ['bearer in any case and spacing', 'sent bearer\t  q1w2e3, then', 'sent Bearer [REDACTED], then'],
    [
      'a JWT on its own',
      'token was eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_-9 ok',
      'token was [REDACTED_JWT] ok',
    ],
    ['an sk- key of 12 characters', 'key sk-abcdefghijk_ end', 'key [REDACTED_API_KEY] end'],
    ['an sk- text too short to be a key', 'sk-short stays', 'sk-short stays'],
    ['token= in a query', 'GET /x?token=abc123&y=1', 'GET /x?token=[REDACTED]&y=1'],
    ['access_token= in any case', 'ACCESS_TOKEN=zzz next', 'ACCESS_TOKEN=[REDACTED] next'],
    ['refresh_token=', 'refresh_token=r1', 'refresh_token=[REDACTED]'],
    ['a text with no secret', 'Impossible de masquer la fenêtre', 'Impossible de masquer la fenêtre'],
  ])('%s', (_name, input, expected) => {
    expect(redactText(input)).toBe(expected);
  });
});

describe('redactValue', () => {
  it('blanks every sensitive key whatever its case, and cleans the rest recursively', () => {
    const value = {
      accessToken: 'x',
      Password: 'p',
      clientSecret: 's',
      AUTHORIZATION: 'a',
      cookie: 'c',
      sessionId: 1,
      apiKey: 'k',
      api_key: 'k',
      refresh: 'r',
      accessLevel: 'admin',
      nested: { note: 'Bearer abc', list: ['sk-abcdefghijklmnop', 3] },
      count: 4,
    };
    expect(redactValue(value)).toEqual({
      accessToken: '[REDACTED]',
      Password: '[REDACTED]',
      clientSecret: '[REDACTED]',
      AUTHORIZATION: '[REDACTED]',
      cookie: '[REDACTED]',
      sessionId: '[REDACTED]',
      apiKey: '[REDACTED]',
      api_key: '[REDACTED]',
      refresh: '[REDACTED]',
      accessLevel: '[REDACTED]',
      nested: { note: 'Bearer [REDACTED]', list: ['[REDACTED_API_KEY]', 3] },
      count: 4,
    });
  });

  it('stops after six levels of nesting', () => {
    const deep = { a: { b: { c: { d: { e: { f: { g: 'seven' } } } } } } };
    expect(redactValue(deep)).toEqual({
      a: { b: { c: { d: { e: { f: { g: '[max-depth]' } } } } } },
    });
  });

  it('flattens errors and turns big integers into text', () => {
    const error = new TypeError('failed with token=abc');
    const out = redactValue({ error, big: 12345678901234567890n }) as {
      error: { name: string; message: string; stack: string };
      big: string;
    };
    expect(out.error.name).toBe('TypeError');
    expect(out.error.message).toBe('failed with token=[REDACTED]');
    expect(out.error.stack).not.toContain('token=abc');
    expect(out.big).toBe('12345678901234567890');
  });
});

describe('FrontendLog', () => {
  let log: FrontendLog;
  beforeEach(() => {
    log = new FrontendLog();
    for (const name of ['log', 'warn', 'error', 'debug', 'trace'] as const) {
      vi.spyOn(console, name).mockImplementation(() => {});
    }
  });
  afterEach(() => vi.restoreAllMocks());

  it('stores redacted entries and wraps a context that is not a plain object', () => {
    log.info('call with Bearer abc', { accessToken: 'x', ok: 1 });
    log.warn('list', [1, 2]);
    log.debug('text', 'plain');
    log.error('boom', undefined, new Error('eyJa.eyJb.c'));
    const [info, warn, debug, error] = log.getRecentLogs();
    expect(info).toMatchObject({
      level: LogLevel.INFO,
      message: 'call with Bearer [REDACTED]',
      context: { accessToken: '[REDACTED]', ok: 1 },
    });
    expect(warn?.context).toEqual({ data: [1, 2] });
    expect(debug?.context).toEqual({ data: 'plain' });
    expect(error?.error).toMatchObject({ message: '[REDACTED_JWT]' });
    expect(Date.parse(info?.timestamp ?? '')).not.toBeNaN();
  });

  it('keeps the last 1,000 entries', () => {
    for (let i = 0; i < 1005; i++) log.debug(`line ${i}`);
    const all = log.getRecentLogs(5000);
    expect(all).toHaveLength(1000);
    expect(all[0]?.message).toBe('line 5');
    expect(log.getRecentLogs()).toHaveLength(100);
  });

  it('prints each level on its console channel with the error on its own line', () => {
    log.error('e', { a: 1 }, new Error('cause'));
    log.warn('w');
    log.info('i');
    log.debug('d');
    log.trace('t');
    expect(console.error).toHaveBeenCalledTimes(2);
    expect(vi.mocked(console.error).mock.calls[0]?.[0]).toMatch(/^\[\d{4}-.*Z\] ERROR: e$/);
    // The context as text: the native log receives console lines as strings.
    expect(vi.mocked(console.error).mock.calls[0]?.[1]).toBe('{"a":1}');
    expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(/ WARN: w$/), '');
    expect(console.log).toHaveBeenCalledWith(expect.stringMatching(/ INFO: i$/), '');
    expect(console.debug).toHaveBeenCalledWith(expect.stringMatching(/ DEBUG: d$/), '');
    expect(console.trace).toHaveBeenCalledWith(expect.stringMatching(/ TRACE: t$/), '');
  });

  it('prints a repeated line once, then a summary every tenth repeat', () => {
    for (let i = 0; i < 20; i++) log.warn('same');
    log.warn('other');
    log.warn('same');
    const warned = vi.mocked(console.warn).mock.calls.map((c) => String(c[0]));
    expect(warned.filter((l) => l.endsWith('WARN: same'))).toHaveLength(2);
    expect(vi.mocked(console.log).mock.calls.map((c) => c[0])).toEqual([
      '(x10) duplicate logs suppressed',
      '(x20) duplicate logs suppressed',
    ]);
    // Every call is still kept.
    expect(log.getRecentLogs(100)).toHaveLength(22);
  });

  it.each([
    [12.345, LogLevel.DEBUG, 'load completed in 12.35ms'],
    [1000, LogLevel.DEBUG, 'load completed in 1000.00ms'],
    [1000.5, LogLevel.WARN, 'Slow operation: load completed in 1000.50ms'],
  ])('perf(%s ms) logs at level %s', (ms, level, message) => {
    log.perf('load', ms);
    expect(log.getRecentLogs(1)[0]).toMatchObject({ level, message });
  });

  it('exports as indented JSON, clears, and logs a level change', () => {
    log.info('one');
    expect(log.exportLogs()).toContain('\n  {\n    "timestamp"');
    log.clearLogs();
    expect(log.getRecentLogs()).toEqual([]);
    log.setLogLevel(LogLevel.WARN);
    expect(log.getRecentLogs()[0]?.message).toBe('Log level changed to WARN');
  });
});
