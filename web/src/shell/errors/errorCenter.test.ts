import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setAnalyticsClient } from '../../analytics/analytics';
import { ErrorCenter, errorTypeOf, severityOf, userMessageFor } from './errorCenter';

describe('classification of a message', () => {
  it.each([
    ['Network request failed', 'network', 'high'],
    ['fetch aborted', 'network', 'medium'],
    ['Permission denied by the system', 'permission', 'high'],
    ['access denied', 'permission', 'medium'],
    ['microphone busy', 'audio', 'medium'],
    ['OpenAI quota', 'api', 'medium'],
    ['API validation failed', 'api', 'low'],
    ['file not found', 'storage', 'medium'],
    ['fatal: storage full', 'storage', 'critical'],
    ['invalid input', 'unknown', 'low'],
    ['something odd', 'unknown', 'medium'],
  ])('%j is of type %s and severity %s', (message, type, severity) => {
    expect(errorTypeOf(message)).toBe(type);
    expect(severityOf(message)).toBe(severity);
  });
});

describe('ErrorCenter', () => {
  let center: ErrorCenter;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    center = new ErrorCenter();
  });
  afterEach(() => {
    center.destroy();
    setAnalyticsClient(null);
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('makes an unknown, medium record from a text and classifies an error object', () => {
    const fromText = center.handle('plain words');
    expect(fromText).toMatchObject({ type: 'unknown', severity: 'medium', message: 'plain words' });
    expect((fromText.originalError as Error).message).toBe('Unknown error');
    expect(fromText.id).toMatch(/^error_\d+_[0-9a-z]{9}$/);

    const fromError = center.handle(new Error('network is down'));
    expect(fromError).toMatchObject({ type: 'network', severity: 'high' });
    expect(center.getErrors().map((e) => e.message)).toEqual(['network is down', 'plain words']);
  });

  it('merges extra into a record and keeps at most 50, newest first', () => {
    const record = center.validationError('bad field', { field: 'name' });
    center.handle(record, { extra: { attempt: 2 } });
    expect(center.getErrors()[0]?.context).toEqual({ field: 'name', attempt: 2 });

    for (let i = 0; i < 60; i++) center.handle(`e${i}`, { logToConsole: false });
    expect(center.getErrors()).toHaveLength(50);
    expect(center.getErrors()[0]?.message).toBe('e59');
  });

  it('tells listeners whether to show the record, and survives a failing listener', () => {
    const seen: Array<[string, boolean]> = [];
    center.onError(() => {
      throw new Error('listener fault');
    });
    const remove = center.onError((r, notice) => seen.push([r.message, notice.showToUser]));
    center.handle('shown');
    center.handle('quiet', { showToUser: false });
    remove();
    center.handle('after removal');
    expect(seen).toEqual([
      ['shown', true],
      ['quiet', false],
    ]);
  });

  it.each([
    ['networkError', 'network', 'Erreur réseau: down', 'high'],
    ['permissionError', 'permission', 'down', 'high'],
    ['audioError', 'audio', 'Erreur audio: down', 'medium'],
    ['apiError', 'api', 'Erreur API: down', 'high'],
    ['storageError', 'storage', 'Erreur de stockage: down', 'medium'],
    ['validationError', 'validation', 'down', 'low'],
    ['criticalError', 'unknown', 'Erreur critique: down', 'critical'],
  ] as const)('%s reports type %s, message %j, severity %s', (method, type, message, severity) => {
    const record = center[method]('down');
    expect(record).toMatchObject({ type, message, severity });
  });

  it('reports critical errors to analytics, cleaned', () => {
    const captured: Array<[unknown, unknown]> = [];
    setAnalyticsClient({
      capture: () => {},
      reset: () => {},
      captureException: (error, properties) => captured.push([error, properties]),
    });
    center.criticalError(new Error('crash with Bearer abc'), { note: 'x' });
    center.networkError('not reported');
    expect(captured).toHaveLength(1);
    const [error, properties] = captured[0] ?? [];
    expect((error as Error).message).toBe('crash with Bearer [REDACTED]');
    expect(properties).toMatchObject({ errorType: 'unknown', severity: 'critical' });
    expect(properties).not.toHaveProperty('context');
  });

  it('drops records older than an hour every five minutes', () => {
    center.handle('old', { logToConsole: false });
    vi.advanceTimersByTime(3_000_000);
    center.handle('recent', { logToConsole: false });
    vi.advanceTimersByTime(900_000);
    expect(center.getErrors().map((e) => e.message)).toEqual(['recent']);
  });

  it('filters by type and severity and clears by age', () => {
    center.networkError('n');
    center.audioError('a');
    expect(center.getErrorsByType('audio')).toHaveLength(1);
    expect(center.getErrorsBySeverity('high')).toHaveLength(1);
    vi.advanceTimersByTime(120_000);
    center.handle('fresh', { logToConsole: false });
    expect(center.clearErrorsOlderThan(1)).toBe(2);
    expect(center.getErrors().map((e) => e.message)).toEqual(['fresh']);
  });
});

describe('userMessageFor', () => {
  it.each([
    ['network', 'x', 'Problème de connexion internet. Vérifiez votre connexion et réessayez.'],
    ['validation', 'x', 'Données invalides. Vérifiez votre saisie.'],
    ['unknown', 'Custom text', 'Custom text'],
    ['unknown', '', "Une erreur inattendue s'est produite."],
  ] as const)('type %s with message %j gives %j', (type, message, expected) => {
    expect(userMessageFor({ type, message })).toBe(expected);
  });
});
