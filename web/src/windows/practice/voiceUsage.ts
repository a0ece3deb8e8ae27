// The token usage of a spoken practice for product analytics, with its cost
// estimate.

export interface UsageTotals {
  responses: number;
  usageTotal: number;
  inputTxt: number;
  inputAudio: number;
  cachedTxt: number;
  cachedAudio: number;
  outputTxt: number;
  outputAudio: number;
}

const PRICES_PER_MILLION = { inputTxt: 0.6, cachedTxt: 0.06, outputTxt: 2.4, inputAudio: 10, cachedAudio: 0.3, outputAudio: 20 };
const TRANSCRIBE_PER_MINUTE = 0.017;

function n(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

export function emptyUsage(): UsageTotals {
  return { responses: 0, usageTotal: 0, inputTxt: 0, inputAudio: 0, cachedTxt: 0, cachedAudio: 0, outputTxt: 0, outputAudio: 0 };
}

interface Usage {
  total_tokens?: unknown;
  input_token_details?: {
    text_tokens?: unknown;
    audio_tokens?: unknown;
    cached_tokens?: unknown;
    cached_tokens_details?: { text_tokens?: unknown; audio_tokens?: unknown };
  };
  output_token_details?: { text_tokens?: unknown; audio_tokens?: unknown };
}

export function addUsage(totals: UsageTotals, usage: unknown): void {
  const u = (typeof usage === 'object' && usage !== null ? usage : {}) as Usage;
  const input = u.input_token_details ?? {};
  const output = u.output_token_details ?? {};
  const inputTxt = n(input.text_tokens);
  const inputAudio = n(input.audio_tokens);
  let cachedTxt: number;
  let cachedAudio: number;
  if (input.cached_tokens_details) {
    cachedTxt = Math.min(n(input.cached_tokens_details.text_tokens), inputTxt);
    cachedAudio = Math.min(n(input.cached_tokens_details.audio_tokens), inputAudio);
  } else {
    const cached = n(input.cached_tokens);
    cachedAudio = Math.min(cached, inputAudio);
    cachedTxt = Math.min(cached - cachedAudio, inputTxt);
  }
  totals.responses += 1;
  totals.usageTotal += n(u.total_tokens);
  totals.inputTxt += inputTxt;
  totals.inputAudio += inputAudio;
  totals.cachedTxt += cachedTxt;
  totals.cachedAudio += cachedAudio;
  totals.outputTxt += n(output.text_tokens);
  totals.outputAudio += n(output.audio_tokens);
}

const round4 = (value: number) => Math.round(value * 10_000) / 10_000;

/** The "practice.session_usage" properties for a session of `durationSec`. */
export function usageReport(totals: UsageTotals, durationSec: number): Record<string, number> {
  const minutes = durationSec / 60;
  // Cached tokens are billed at their own price, the rest of the input at the full one.
  const tokens =
    (totals.inputTxt - totals.cachedTxt) * PRICES_PER_MILLION.inputTxt +
    totals.cachedTxt * PRICES_PER_MILLION.cachedTxt +
    totals.outputTxt * PRICES_PER_MILLION.outputTxt +
    (totals.inputAudio - totals.cachedAudio) * PRICES_PER_MILLION.inputAudio +
    totals.cachedAudio * PRICES_PER_MILLION.cachedAudio +
    totals.outputAudio * PRICES_PER_MILLION.outputAudio;
  return {
    durationSec,
    ...totals,
    estimatedUsd: round4(tokens / 1_000_000 + TRANSCRIBE_PER_MINUTE * minutes),
    estimatedTranscribeUsd: round4(TRANSCRIBE_PER_MINUTE * minutes),
  };
}
