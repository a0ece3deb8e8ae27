// The page's own log. Every entry is redacted before it is kept or printed, so a
// token that slips into a message or a context never reaches the console, the
// exported logs or an error report.

export const LogLevel = {
  ERROR: 0,
  WARN: 1,
  INFO: 2,
  DEBUG: 3,
  TRACE: 4,
} as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

const LEVEL_NAMES: Record<LogLevel, string> = {
  0: 'ERROR',
  1: 'WARN',
  2: 'INFO',
  3: 'DEBUG',
  4: 'TRACE',
};

export interface LogEntry {
  timestamp: string;
  level: LogLevel;
  message: string;
  context?: unknown;
  error?: unknown;
}

const MAX_ENTRIES = 1000;
const MAX_DEPTH = 6;
const SLOW_OPERATION_MS = 1000;

const TEXT_RULES: Array<[RegExp, string]> = [
  // RFC 6750 token68 characters, so the punctuation around a header value stays.
  [/Bearer\s+[A-Za-z0-9\-._~+/]+=*/gi, 'Bearer [REDACTED]'],
  [/eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+/g, '[REDACTED_JWT]'],
  [/sk-[A-Za-z0-9_-]{12,}/g, '[REDACTED_API_KEY]'],
  [/\b(access_token|refresh_token|token)=[^&\s"'<>]+/gi, '$1=[REDACTED]'],
];

const SENSITIVE_KEY =
  /token|password|secret|authorization|cookie|session|apikey|api_key|refresh|access/i;

export function redactText(text: string): string {
  let out = text;
  for (const [pattern, replacement] of TEXT_RULES) out = out.replace(pattern, replacement);
  return out;
}

/** A redacted copy: sensitive keys blanked, texts cleaned, errors flattened, depth bounded. */
export function redactValue(value: unknown, depth = 0): unknown {
  if (depth > MAX_DEPTH) return '[max-depth]';
  if (typeof value === 'string') return redactText(value);
  if (typeof value === 'bigint') return value.toString();
  if (value instanceof Error) {
    return {
      name: value.name,
      message: redactText(value.message),
      stack: value.stack === undefined ? undefined : redactText(value.stack),
    };
  }
  if (Array.isArray(value)) return value.map((item) => redactValue(item, depth + 1));
  if (typeof value === 'object' && value !== null) {
    const out: Record<string, unknown> = {};
    for (const [key, inner] of Object.entries(value)) {
      out[key] = SENSITIVE_KEY.test(key) ? '[REDACTED]' : redactValue(inner, depth + 1);
    }
    return out;
  }
  return value;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value) as unknown;
  return proto === Object.prototype || proto === null;
}

/** The facade's rule: a context that is not a plain object travels as {data: value}. */
function asContext(context: unknown): Record<string, unknown> | undefined {
  if (context === undefined) return undefined;
  return isPlainObject(context) ? context : { data: context };
}

function printable(value: unknown): string {
  if (value === undefined) return '';
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
}

export class FrontendLog {
  private entries: LogEntry[] = [];
  private threshold: LogLevel = LogLevel.TRACE;
  private lastLine: string | null = null;
  private repeats = 0;

  error(message: string, context?: unknown, error?: unknown): void {
    this.add(LogLevel.ERROR, message, asContext(context), error);
  }
  warn(message: string, context?: unknown): void {
    this.add(LogLevel.WARN, message, asContext(context));
  }
  info(message: string, context?: unknown): void {
    this.add(LogLevel.INFO, message, asContext(context));
  }
  debug(message: string, context?: unknown): void {
    this.add(LogLevel.DEBUG, message, asContext(context));
  }
  trace(message: string, context?: unknown): void {
    this.add(LogLevel.TRACE, message, asContext(context));
  }

  perf(name: string, ms: number, context?: unknown): void {
    const text = `${name} completed in ${ms.toFixed(2)}ms`;
    if (ms > SLOW_OPERATION_MS) this.warn(`Slow operation: ${text}`, context);
    else this.debug(text, context);
  }

  getRecentLogs(n = 100): LogEntry[] {
    return n <= 0 ? [] : this.entries.slice(-n);
  }

  exportLogs(): string {
    return JSON.stringify(this.entries, null, 2);
  }

  clearLogs(): void {
    this.entries = [];
  }

  setLogLevel(level: LogLevel): void {
    this.threshold = level;
    this.info(`Log level changed to ${LEVEL_NAMES[level]}`);
  }

  private add(level: LogLevel, message: string, context?: unknown, error?: unknown): void {
    const entry: LogEntry = {
      timestamp: new Date().toISOString(),
      level,
      message: redactText(message),
    };
    if (context !== undefined) entry.context = redactValue(context);
    if (error !== undefined) entry.error = redactValue(error);
    this.entries.push(entry);
    if (this.entries.length > MAX_ENTRIES) this.entries.splice(0, this.entries.length - MAX_ENTRIES);
    if (level <= this.threshold) this.print(entry);
  }

  private print(entry: LogEntry): void {
    // Repeats are judged without the time stamp, which would make every line unique.
    const key = `${entry.level}|${entry.message}|${printable(entry.context)}|${printable(entry.error)}`;
    if (key === this.lastLine) {
      this.repeats += 1;
      if (this.repeats % 10 === 0) console.log(`(x${this.repeats}) duplicate logs suppressed`);
      return;
    }
    this.lastLine = key;
    this.repeats = 1;

    const line = `[${entry.timestamp}] ${LEVEL_NAMES[entry.level]}: ${entry.message}`;
    // As text: the web view hands console lines to the native log as strings,
    // where an object would print as "[object Object]".
    const context = printable(entry.context);
    switch (entry.level) {
      case LogLevel.ERROR:
        console.error(line, context);
        if (entry.error !== undefined) console.error(entry.error);
        break;
      case LogLevel.WARN:
        console.warn(line, context);
        break;
      case LogLevel.INFO:
        console.log(line, context);
        break;
      case LogLevel.DEBUG:
        (typeof console.debug === 'function' ? console.debug : console.log)(line, context);
        break;
      case LogLevel.TRACE:
        if (typeof console.trace === 'function') console.trace(line, context);
        else (typeof console.debug === 'function' ? console.debug : console.log)(line, context);
        break;
    }
  }
}

/** The page's one log. */
export const log = new FrontendLog();
