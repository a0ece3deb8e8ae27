// The sentences shown for failed backend calls. Commands reject with the core's
// text unchanged: a bare code ("CLAUDE_RATE_LIMITED"), a composite API error
// ("CODE: message (429 Too Many Requests)") or a transport error in English.

/** The shell's translation function: namespace, key and English fallback in, text out. */
export type Translate = (namespace: string, key: string, fallback: string) => string;

const CODE_TABLE: ReadonlyArray<readonly [code: string, key: string, english: string]> = [
  ['OPENAI_API_KEY_UNAUTHORIZED', 'openai_api_key_unauthorized', 'OpenAI key rejected'],
  ['OPENAI_ACCESS_FORBIDDEN', 'openai_access_forbidden', 'OpenAI access denied'],
  ['CLAUDE_UNAUTHORIZED', 'claude_unauthorized', 'Claude authentication failed. Please try again.'],
  [
    'CLAUDE_RATE_LIMITED',
    'claude_rate_limited',
    'Claude is temporarily rate limited. Please try again shortly.',
  ],
  [
    'CLAUDE_REQUEST_REJECTED',
    'claude_request_rejected',
    'Claude could not process this request. Please try again.',
  ],
  ['CLAUDE_UNAVAILABLE', 'claude_unavailable', 'Claude is temporarily unavailable. Please try again.'],
  // Last on purpose: the longer codes that contain it must win.
  ['UNAUTHORIZED', 'unauthorized', 'Your session has expired. Please sign in again.'],
];

const NETWORK_WORDS = [
  'network',
  'fetch failed',
  'timeout',
  'timed out',
  'econnrefused',
  'enotfound',
  'failed to fetch',
];

function errorsText(t: Translate, key: string, english: string): string {
  return t('errors', key, english);
}

type CodeRow = readonly [code: string, key: string, english: string];

// A code matches as the whole text, as the trimmed text in upper case, or as a
// part of the upper-case text, each way tried on the whole table in its order.
function matchCode(table: ReadonlyArray<CodeRow>, t: Translate, text: string | null | undefined): string | undefined {
  if (!text) return undefined;
  const exact = table.find(([code]) => code === text);
  if (exact) return errorsText(t, exact[1], exact[2]);
  const normalized = text.trim().toUpperCase();
  const same = table.find(([code]) => code === normalized);
  if (same) return errorsText(t, same[1], same[2]);
  const inside = table.find(([code]) => normalized.includes(code));
  if (inside) return errorsText(t, inside[1], inside[2]);
  return undefined;
}

export function mapBackendErrorCode(t: Translate, text: string | null | undefined): string | undefined {
  return matchCode(CODE_TABLE, t, text);
}

const QUOTA_ROW: CodeRow = ['OPENAI_QUOTA_EXCEEDED', 'openai_quota_exceeded', 'Your OpenAI credits are exhausted'];

// The Listen start's own rows: the quota first, then the shared OpenAI and session codes.
const LISTEN_START_CODES: ReadonlyArray<CodeRow> = [
  QUOTA_ROW,
  ...CODE_TABLE.filter(([code]) => ['OPENAI_API_KEY_UNAUTHORIZED', 'OPENAI_ACCESS_FORBIDDEN', 'UNAUTHORIZED'].includes(code)),
];

export function isNetworkError(text: string | null | undefined): boolean {
  if (!text) return false;
  const lower = text.toLowerCase();
  return NETWORK_WORDS.some((word) => lower.includes(word));
}

const networkUnreachable = (t: Translate) =>
  errorsText(t, 'network_unreachable', 'Unable to connect right now. Check your internet connection.');

function textOf(error: unknown): string {
  if (error === undefined || error === null) return '';
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

export function chatErrorText(t: Translate, error: unknown): string {
  const text = textOf(error);
  const mapped = mapBackendErrorCode(t, text);
  if (mapped !== undefined) return mapped;
  if (isNetworkError(text)) return networkUnreachable(t);
  return errorsText(t, 'text_send_failed', 'Error sending the message.');
}

export function listenAnswerErrorText(t: Translate, text: string | null | undefined): string {
  if (text && isNetworkError(text)) return networkUnreachable(t);
  if (text && text.toLowerCase().includes('quota')) return errorsText(t, QUOTA_ROW[1], QUOTA_ROW[2]);
  return errorsText(t, 'listen_answer_error', 'An error occurred during the response.');
}

export function listenStartErrorText(t: Translate, text: string | null | undefined): string {
  const failed = () => errorsText(t, 'listen_start_failed', 'Failed to start Listen.');
  if (!text) return failed();
  if (text.includes('system_audio_start_failed')) {
    return errorsText(
      t,
      'listen_system_audio_failed',
      "System audio couldn't start. Check permissions then retry.",
    );
  }
  if (text.includes('mic_capture_start_failed')) {
    return errorsText(
      t,
      'listen_mic_capture_failed',
      "Couldn't start the microphone. Check permissions then retry.",
    );
  }
  // Before the session check's prefix: a token refused with "401 Unauthorized"
  // reads as the expired session, a 500 falls through to the session check.
  const mapped = matchCode(LISTEN_START_CODES, t, text);
  if (mapped !== undefined) return mapped;
  if (text.includes('VALIDATION_ERROR') || text.includes('PAYLOAD_TOO_LARGE')) {
    return errorsText(
      t,
      'listen_context_rejected',
      'The server rejected the Listen settings or context. Try with less context or fewer documents. If it still fails, contact support.',
    );
  }
  if (text.includes('OPENAI_REALTIME_SESSION_ERROR')) {
    return errorsText(
      t,
      'listen_openai_unavailable',
      "OpenAI's realtime service is having issues right now. Please try again in a moment.",
    );
  }
  if (text.startsWith('Token validation failed')) {
    return errorsText(
      t,
      'listen_session_check_failed',
      "Couldn't verify your session. Try signing out and back in.",
    );
  }
  if (text.startsWith('websocket_connect_failed')) {
    return errorsText(
      t,
      'listen_connection_failed',
      "Couldn't connect to the AI service. Check your connection and try again.",
    );
  }
  if (isNetworkError(text)) return networkUnreachable(t);
  return failed();
}

export function authErrorText(t: Translate, text: string | null | undefined): string {
  const base = t('auth_flow', 'failed', 'Could not confirm sign-in. Please try again.');
  if (!text) return base;
  if (isNetworkError(text)) return networkUnreachable(t);
  return `${base} (${text})`;
}
