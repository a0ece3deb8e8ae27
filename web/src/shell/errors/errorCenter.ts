// The page's list of errors worth telling the user about. Views report through
// it; the error toast listens to it; critical ones also go to analytics.

import { captureException } from '../../analytics/analytics';
import { currentLanguage, lookup } from '../../i18n/i18n';
import { log } from '../frontendLog';

export type ErrorType =
  | 'network'
  | 'permission'
  | 'audio'
  | 'api'
  | 'storage'
  | 'validation'
  | 'update'
  | 'unknown';

export type ErrorSeverity = 'low' | 'medium' | 'high' | 'critical';

export interface ErrorRecord {
  id: string;
  type: ErrorType;
  severity: ErrorSeverity;
  message: string;
  originalError: unknown;
  context: Record<string, unknown>;
  timestamp: number;
  stack: string;
}

export interface HandleOptions {
  showToUser?: boolean;
  logToConsole?: boolean;
  reportToPostHog?: boolean;
  retryable?: boolean;
  extra?: Record<string, unknown>;
}

export interface ErrorNotice {
  showToUser: boolean;
  retryable: boolean;
}

export type ErrorListener = (record: ErrorRecord, notice: ErrorNotice) => void;

const MAX_ERRORS = 50;
const CLEANUP_EVERY_MS = 300_000;
const MAX_AGE_MS = 3_600_000;

const TYPE_RULES: Array<[ErrorType, string[]]> = [
  ['network', ['network', 'fetch']],
  ['permission', ['permission', 'denied']],
  ['audio', ['audio', 'microphone']],
  ['api', ['api', 'openai']],
  ['storage', ['storage', 'file']],
];

const SEVERITY_RULES: Array<[ErrorSeverity, string[]]> = [
  ['critical', ['critical', 'fatal']],
  ['high', ['permission', 'network']],
  ['low', ['validation', 'invalid']],
];

export function errorTypeOf(message: string): ErrorType {
  const lower = message.toLowerCase();
  for (const [type, words] of TYPE_RULES) if (words.some((w) => lower.includes(w))) return type;
  return 'unknown';
}

export function severityOf(message: string): ErrorSeverity {
  const lower = message.toLowerCase();
  for (const [severity, words] of SEVERITY_RULES) {
    if (words.some((w) => lower.includes(w))) return severity;
  }
  return 'medium';
}

const EMOJI: Record<ErrorSeverity, string> = {
  low: '⚠️',
  medium: '🔶',
  high: '🔴',
  critical: '💀',
};

const USER_TEXT_KEYS: Partial<Record<ErrorType, [string, string]>> = {
  network: [
    'user_network',
    'Problème de connexion internet. Vérifiez votre connexion et réessayez.',
  ],
  permission: [
    'user_permission',
    "Permission manquante. Veuillez autoriser l'application dans les réglages système.",
  ],
  audio: ['user_audio', "Problème avec l'audio. Vérifiez que votre microphone fonctionne."],
  api: ['user_api', "Erreur de communication avec l'IA. Vérifiez votre clé API."],
  storage: ['user_storage', "Problème de sauvegarde. Vérifiez l'espace disque disponible."],
  validation: ['user_validation', 'Données invalides. Vérifiez votre saisie.'],
};

/** The sentence the user sees for a record, in the page's language. */
export function userMessageFor(record: Pick<ErrorRecord, 'type' | 'message'>): string {
  const entry = USER_TEXT_KEYS[record.type];
  if (entry) return lookup(currentLanguage(), 'errors', entry[0], entry[1]);
  if (record.message) return record.message;
  return lookup(currentLanguage(), 'errors', 'user_unknown', "Une erreur inattendue s'est produite.");
}

function makeId(): string {
  const random = Math.random().toString(36).slice(2, 11).padEnd(9, '0');
  return `error_${Date.now()}_${random}`;
}

function isRecord(value: unknown): value is ErrorRecord {
  if (typeof value !== 'object' || value === null || value instanceof Error) return false;
  const v = value as Record<string, unknown>;
  return typeof v.type === 'string' && typeof v.severity === 'string' && typeof v.message === 'string';
}

function recordFrom(error: unknown): ErrorRecord {
  const base = {
    id: makeId(),
    context: {} as Record<string, unknown>,
    timestamp: Date.now(),
  };
  if (isRecord(error)) {
    return { ...base, ...error, context: { ...error.context } };
  }
  if (error instanceof Error) {
    return {
      ...base,
      type: errorTypeOf(error.message),
      severity: severityOf(error.message),
      message: error.message,
      originalError: error,
      stack: error.stack ?? '',
    };
  }
  const message = typeof error === 'string' ? error : String(error);
  const original = new Error('Unknown error');
  return {
    ...base,
    type: 'unknown',
    severity: 'medium',
    message,
    originalError: original,
    stack: original.stack ?? '',
  };
}

type ShortcutInput = string | Error;

function messageOf(input: ShortcutInput): string {
  return typeof input === 'string' ? input : input.message;
}

export class ErrorCenter {
  private errors: ErrorRecord[] = [];
  private listeners = new Set<ErrorListener>();
  private cleanupTimer: ReturnType<typeof setInterval> | null;

  constructor() {
    this.cleanupTimer = setInterval(() => this.dropOld(), CLEANUP_EVERY_MS);
  }

  handle(error: unknown, options: HandleOptions = {}): ErrorRecord {
    const {
      showToUser = true,
      logToConsole = true,
      reportToPostHog = false,
      retryable = false,
      extra,
    } = options;
    const record = recordFrom(error);
    if (extra) record.context = { ...record.context, ...extra };

    this.errors.unshift(record);
    if (this.errors.length > MAX_ERRORS) this.errors.length = MAX_ERRORS;

    if (logToConsole) this.print(record);

    for (const listener of [...this.listeners]) {
      try {
        listener(record, { showToUser, retryable });
      } catch (listenerError) {
        log.error('Error in error listener:', undefined, listenerError);
      }
    }

    if (showToUser) {
      log.debug('Error shown to user:', {
        userMessage: userMessageFor(record),
        retryable,
        severity: record.severity,
      });
    }

    if (reportToPostHog) {
      try {
        captureException(record.originalError, {
          errorId: record.id,
          errorType: record.type,
          severity: record.severity,
          context: record.context,
        });
      } catch (reportError) {
        log.error('Failed to report to PostHog:', undefined, reportError);
      }
    }
    return record;
  }

  onError(listener: ErrorListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  getErrors(): ErrorRecord[] {
    return [...this.errors];
  }
  getErrorsByType(type: ErrorType): ErrorRecord[] {
    return this.errors.filter((e) => e.type === type);
  }
  getErrorsBySeverity(severity: ErrorSeverity): ErrorRecord[] {
    return this.errors.filter((e) => e.severity === severity);
  }
  clearErrors(): void {
    this.errors = [];
  }
  clearErrorsOlderThan(minutes: number): number {
    const limit = Date.now() - minutes * 60_000;
    const before = this.errors.length;
    this.errors = this.errors.filter((e) => e.timestamp >= limit);
    return before - this.errors.length;
  }
  destroy(): void {
    if (this.cleanupTimer !== null) clearInterval(this.cleanupTimer);
    this.cleanupTimer = null;
    this.listeners.clear();
    this.errors = [];
  }

  networkError(input: ShortcutInput, context?: Record<string, unknown>): ErrorRecord {
    return this.report(input, 'network', `Erreur réseau: ${messageOf(input)}`, 'high', context, {
      retryable: true,
    });
  }
  permissionError(input: ShortcutInput, context?: Record<string, unknown>): ErrorRecord {
    return this.report(input, 'permission', messageOf(input), 'high', context);
  }
  audioError(input: ShortcutInput, context?: Record<string, unknown>): ErrorRecord {
    return this.report(input, 'audio', `Erreur audio: ${messageOf(input)}`, 'medium', context);
  }
  apiError(input: ShortcutInput, context?: Record<string, unknown>): ErrorRecord {
    return this.report(input, 'api', `Erreur API: ${messageOf(input)}`, 'high', context, {
      retryable: true,
    });
  }
  storageError(input: ShortcutInput, context?: Record<string, unknown>): ErrorRecord {
    return this.report(input, 'storage', `Erreur de stockage: ${messageOf(input)}`, 'medium', context);
  }
  validationError(input: ShortcutInput, context?: Record<string, unknown>): ErrorRecord {
    return this.report(input, 'validation', messageOf(input), 'low', context);
  }
  criticalError(input: ShortcutInput, context?: Record<string, unknown>): ErrorRecord {
    const record = this.report(
      input,
      'unknown',
      `Erreur critique: ${messageOf(input)}`,
      'critical',
      context,
      { logToConsole: true, reportToPostHog: true },
    );
    log.error('Critical error reported:', { id: record.id, message: record.message });
    return record;
  }

  private report(
    input: ShortcutInput,
    type: ErrorType,
    message: string,
    severity: ErrorSeverity,
    context: Record<string, unknown> | undefined,
    options: HandleOptions = {},
  ): ErrorRecord {
    const original = input instanceof Error ? input : new Error(input);
    return this.handle(
      {
        id: makeId(),
        type,
        severity,
        message,
        originalError: original,
        context: context ?? {},
        timestamp: Date.now(),
        stack: original.stack ?? '',
      } satisfies ErrorRecord,
      { showToUser: true, ...options },
    );
  }

  private print(record: ErrorRecord): void {
    const title = `${EMOJI[record.severity] ?? '❌'} [${record.type.toUpperCase()}] ${record.message}`;
    console.groupCollapsed?.(title);
    log.debug('ID', { id: record.id });
    log.debug('Severity', { severity: record.severity });
    log.debug('Time', { at: new Date(record.timestamp).toISOString() });
    log.debug('Context', record.context);
    log.debug('Underlying error', { error: record.originalError });
    if (record.stack) log.debug('Stack', { stack: record.stack });
    console.groupEnd?.();
  }

  private dropOld(): void {
    const limit = Date.now() - MAX_AGE_MS;
    const before = this.errors.length;
    this.errors = this.errors.filter((e) => e.timestamp >= limit);
    const dropped = before - this.errors.length;
    if (dropped > 0) log.debug(`🧹 Cleaned up ${dropped} old errors`);
  }
}

/** The page's one error centre. */
export const errorCenter = new ErrorCenter();
