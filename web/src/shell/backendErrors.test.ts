import { describe, expect, it } from 'vitest';
import {
  authErrorText,
  chatErrorText,
  isNetworkError,
  listenAnswerErrorText,
  listenStartErrorText,
  mapBackendErrorCode,
  type Translate,
} from './backendErrors';

// Answers "ns.key" so a test sees which entry was chosen; the English fallback
// is checked separately below.
const keyOf: Translate = (ns, key) => `${ns}.${key}`;
const english: Translate = (_ns, _key, fallback) => fallback;

describe('mapBackendErrorCode', () => {
  it.each([
    ['', undefined],
    ['CLAUDE_RATE_LIMITED', 'errors.claude_rate_limited'],
    ['  claude_unavailable ', 'errors.claude_unavailable'],
    ['UNAUTHORIZED', 'errors.unauthorized'],
    [
      'OPENAI_API_KEY_UNAUTHORIZED: key revoked (401 Unauthorized)',
      'errors.openai_api_key_unauthorized',
    ],
    ['CLAUDE_UNAUTHORIZED (401 Unauthorized)', 'errors.claude_unauthorized'],
    ['CLAUDE_RATE_LIMITED: slow down (429 Too Many Requests)', 'errors.claude_rate_limited'],
    ['Token validation failed: 401 Unauthorized', 'errors.unauthorized'],
    ['Chat API error: 500 Internal Server Error — oops', undefined],
  ])('%j gives %j', (text, expected) => {
    expect(mapBackendErrorCode(keyOf, text)).toBe(expected);
  });

  it('falls back to the English text of the row', () => {
    expect(mapBackendErrorCode(english, 'OPENAI_ACCESS_FORBIDDEN')).toBe('OpenAI access denied');
  });
});

describe('isNetworkError', () => {
  it.each([
    ['error sending request: Network is unreachable', true],
    ['TypeError: Failed to fetch', true],
    ['fetch failed', true],
    ['operation timed out after 10000 ms', true],
    ['Timeout was reached', true],
    ['connect ECONNREFUSED 127.0.0.1:443', true],
    ['getaddrinfo ENOTFOUND api', true],
    ['CLAUDE_UNAVAILABLE', false],
    ['', false],
  ])('%j is %s', (text, expected) => {
    expect(isNetworkError(text)).toBe(expected);
  });
});

describe('chatErrorText', () => {
  it.each([
    ['a mapped code in an Error', new Error('CLAUDE_UNAVAILABLE'), 'errors.claude_unavailable'],
    ['a network failure', 'error sending request: timed out', 'errors.network_unreachable'],
    ['anything else', 'Chat API error: 500 Internal Server Error — x', 'errors.text_send_failed'],
    ['no value', undefined, 'errors.text_send_failed'],
  ])('%s', (_name, error, expected) => {
    expect(chatErrorText(keyOf, error)).toBe(expected);
  });
});

describe('listenAnswerErrorText', () => {
  it.each([
    ['', 'errors.listen_answer_error'],
    ['stream broke', 'errors.listen_answer_error'],
    ['request timed out', 'errors.network_unreachable'],
    ['insufficient_quota: You exceeded your current QUOTA', 'errors.openai_quota_exceeded'],
  ])('%j gives %s', (text, expected) => {
    expect(listenAnswerErrorText(keyOf, text)).toBe(expected);
  });
});

describe('listenStartErrorText, first rule that applies', () => {
  it.each([
    ['', 'errors.listen_start_failed'],
    ['system_audio_start_failed', 'errors.listen_system_audio_failed'],
    ['mic_capture_start_failed', 'errors.listen_mic_capture_failed'],
    // The code rows come before the session check: a 401 reads as the expired session.
    ['Token validation failed: 401 Unauthorized', 'errors.unauthorized'],
    ['Token validation failed: 500 Internal Server Error', 'errors.listen_session_check_failed'],
    ['Token validation failed: error sending request: timed out', 'errors.listen_session_check_failed'],
    ['OPENAI_QUOTA_EXCEEDED', 'errors.openai_quota_exceeded'],
    [' openai_quota_exceeded ', 'errors.openai_quota_exceeded'],
    ['OPENAI_QUOTA_EXCEEDED: credits gone (402 Payment Required)', 'errors.openai_quota_exceeded'],
    ['OPENAI_API_KEY_UNAUTHORIZED: bad key (401 Unauthorized)', 'errors.openai_api_key_unauthorized'],
    ['OPENAI_ACCESS_FORBIDDEN (403 Forbidden)', 'errors.openai_access_forbidden'],
    ['UNAUTHORIZED: expired (401 Unauthorized)', 'errors.unauthorized'],
    // The chat-only codes are not rows of the Listen start.
    ['CLAUDE_RATE_LIMITED', 'errors.listen_start_failed'],
    ['Session already active', 'errors.listen_start_failed'],
    ['ECONNREFUSED', 'errors.network_unreachable'],
    ['Failed to fetch', 'errors.network_unreachable'],
    ['VALIDATION_ERROR: bad context (400 Bad Request)', 'errors.listen_context_rejected'],
    ['PAYLOAD_TOO_LARGE (413 Payload Too Large)', 'errors.listen_context_rejected'],
    ['OPENAI_REALTIME_SESSION_ERROR: upstream (502 Bad Gateway)', 'errors.listen_openai_unavailable'],
    ['websocket_connect_failed: tls handshake', 'errors.listen_connection_failed'],
    ['error sending request: operation timed out', 'errors.network_unreachable'],
    ['something else entirely', 'errors.listen_start_failed'],
  ])('%j gives %s', (text, expected) => {
    expect(listenStartErrorText(keyOf, text)).toBe(expected);
  });
});

describe('authErrorText', () => {
  it.each([
    [undefined, 'Could not confirm sign-in. Please try again.'],
    ['fetch failed', 'Unable to connect right now. Check your internet connection.'],
    ['Token validation failed: 401 Unauthorized', 'Could not confirm sign-in. Please try again. (Token validation failed: 401 Unauthorized)'],
  ])('%j gives %j', (text, expected) => {
    expect(authErrorText(english, text)).toBe(expected);
  });
});
