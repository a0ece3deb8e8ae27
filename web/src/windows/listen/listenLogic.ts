// The Listen window's pure rules: transcript assembly, the request list's
// merge and choice, translated answers cut into sections, cues and their
// emphasis, and the lines of a session's automatic note.

import type { ListenRequest, TranscriptSegment } from '../../shell/services/listenTypes';

// ---- transcript ----

export type Side = 'user' | 'remote';

export interface TranscriptMessage {
  key: string;
  text: string;
  isFinal: boolean;
  side: Side;
  order: number;
  timestamp: number;
}

export const SYSTEM_JOIN_MS = 3_500;

const byOrderThenKey = (a: TranscriptMessage, b: TranscriptMessage) =>
  a.order - b.order || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);

/**
 * One transcript event applied to the messages: a final message never changes
 * again, a final segment replaces the text, a delta is appended; the side of
 * the first piece stays.
 */
export function applySegment(
  messages: readonly TranscriptMessage[],
  segment: TranscriptSegment,
  side: Side,
): TranscriptMessage[] {
  const key = `${segment.itemId}:${segment.contentIndex}`;
  const at = messages.findIndex((m) => m.key === key);
  const held = at >= 0 ? messages[at] : undefined;
  if (held?.isFinal) return messages as TranscriptMessage[];
  const next: TranscriptMessage = {
    key,
    text: segment.isFinal ? segment.text : (held?.text ?? '') + segment.text,
    isFinal: segment.isFinal,
    side: held?.side ?? side,
    order: segment.order,
    timestamp: segment.timestamp,
  };
  const list = at >= 0 ? messages.map((m, i) => (i === at ? next : m)) : [...messages, next];
  return list.sort(byOrderThenKey);
}

/**
 * What the transcript view shows: consecutive final messages of one side
 * joined with a blank; with the system audio source only while each is at
 * most 3,500 ms after the one before it.
 */
export function displayTranscript(messages: readonly TranscriptMessage[], systemSource: boolean): TranscriptMessage[] {
  const out: TranscriptMessage[] = [];
  let lastTimestamp = 0;
  for (const m of messages) {
    const prev = out[out.length - 1];
    const joinable =
      prev !== undefined &&
      prev.isFinal &&
      m.isFinal &&
      prev.side === m.side &&
      (!systemSource || m.timestamp - lastTimestamp <= SYSTEM_JOIN_MS);
    if (joinable) {
      out[out.length - 1] = { ...prev, text: `${prev.text} ${m.text}` };
    } else {
      out.push({ ...m });
    }
    lastTimestamp = m.timestamp;
  }
  return out;
}

/** The note's transcript: one "USER: " or "REMOTE: " line per final message with text. */
export function noteTranscript(messages: readonly TranscriptMessage[]): string {
  return messages
    .filter((m) => m.isFinal && m.text.trim() !== '')
    .map((m) => `${m.side === 'remote' ? 'REMOTE' : 'USER'}: ${m.text.trim()}`)
    .join('\n');
}

// ---- requests ----

export const REQUEST_LIMIT = 200;

/** Incoming records replace held ones of the same id at an equal or higher version; new ids go last. */
export function mergeRequests(held: readonly ListenRequest[], incoming: readonly ListenRequest[]): ListenRequest[] {
  const list = [...held];
  for (const r of incoming) {
    const at = list.findIndex((h) => h.id === r.id);
    if (at < 0) list.push(r);
    else if (r.version >= (list[at] as ListenRequest).version) list[at] = r;
  }
  return list;
}

/** In following mode: the request being answered, else the one answered last. */
export function followedRequest(requests: readonly ListenRequest[]): ListenRequest | null {
  const generating = requests.find((r) => r.status === 'generating');
  if (generating) return generating;
  let best: ListenRequest | null = null;
  for (const r of requests) {
    if (r.generationId === null || r.generationId === undefined) continue;
    if (best === null || r.generationOrder > best.generationOrder) best = r;
  }
  return best;
}

export function newestFirst(requests: readonly ListenRequest[]): ListenRequest[] {
  return [...requests].reverse();
}

export function offersSuggestions(r: ListenRequest): boolean {
  return (r.status === 'answered' || r.status === 'incomplete') && r.answer.trim() !== '';
}

// ---- translated answers ----

export interface AnswerParts {
  question: string;
  translatedQuestion: string | null;
  original: string;
  translated: string | null;
}

const MARKER_NAMES = [
  'ORIGINAL_QUESTION',
  'ORIGINAL_ANSWER',
  'TRANSLATED_QUESTION',
  'TRANSLATED_ANSWER',
  'ORIGINAL',
  'TRANSLATION',
] as const;
type MarkerName = (typeof MARKER_NAMES)[number];

interface Marker {
  name: string;
  start: number;
  end: number;
}

function markerPattern(names: readonly string[]): RegExp {
  // At the start of the text or of a line, after optional white space, in any
  // case, optionally in square brackets and double asterisks, then an
  // optional colon and line feed.
  return new RegExp(
    `^[ \\t]*(?:\\*\\*)?\\[?(?:\\*\\*)?(${names.join('|')})(?![A-Za-z0-9_])(?::)?(?:\\*\\*)?\\]?(?:\\*\\*)?(?::)?[ \\t]*\\n?`,
    'gim',
  );
}

const SECTION_MARKERS = markerPattern(MARKER_NAMES);
const ANSWER_MARKER = markerPattern(['ANSWER']);

function findMarkers(text: string, pattern: RegExp): Marker[] {
  const found: Marker[] = [];
  pattern.lastIndex = 0;
  for (let m = pattern.exec(text); m !== null; m = pattern.exec(text)) {
    if (m[0] === '') {
      pattern.lastIndex += 1;
      continue;
    }
    found.push({ name: (m[1] as string).toUpperCase(), start: m.index, end: m.index + m[0].length });
  }
  return found;
}

/** A section headed "ANSWER" stands for the whole part. */
export function answerSection(part: string): string {
  const [first] = findMarkers(part, ANSWER_MARKER);
  return first ? part.slice(first.end).trim() : part;
}

function sectionsOf(text: string): Partial<Record<MarkerName, string>> {
  const markers = findMarkers(text, SECTION_MARKERS);
  const sections: Partial<Record<MarkerName, string>> = {};
  markers.forEach((marker, i) => {
    const name = marker.name as MarkerName;
    if (sections[name] !== undefined) return;
    let end = text.length;
    if (name === 'ORIGINAL') {
      const translation = markers.slice(i + 1).find((m) => m.name === 'TRANSLATION');
      if (translation) end = translation.start;
    } else if (name !== 'TRANSLATION') {
      end = markers[i + 1]?.start ?? text.length;
    }
    sections[name] = text.slice(marker.end, end).trim();
  });
  return sections;
}

/** The answer as the window shows it: one part, or the original and its translation. */
export function answerParts(answer: string, question: string, translation: boolean): AnswerParts {
  if (!translation) return { question, translatedQuestion: null, original: answerSection(answer), translated: null };
  const s = sectionsOf(answer);
  const original = s.ORIGINAL_ANSWER ?? s.ORIGINAL ?? '';
  const translated = s.TRANSLATED_ANSWER ?? s.TRANSLATION ?? '';
  return {
    question: s.ORIGINAL_QUESTION ?? question,
    translatedQuestion: s.TRANSLATED_QUESTION ?? null,
    original: answerSection(original),
    translated: answerSection(translated),
  };
}

// ---- cues ----

export const MAX_CUES = 5;
const MAX_EMPHASIS = 2;
const SENTENCE_END = ['.', '!', '?', '。', '！', '？'];

/** The cues shown: not blank, found in the answer, at most five. */
export function visibleCues(cues: readonly string[], answer: string): string[] {
  return cues.filter((c) => c.trim() !== '' && answer.includes(c)).slice(0, MAX_CUES);
}

function emphasisable(cue: string): boolean {
  if (cue.length < 12 || cue.length > 100) return false;
  if (cue.trim().split(/\s+/).length > 14) return false;
  if (SENTENCE_END.some((end) => cue.endsWith(end))) return false;
  return !/[\n*`[\]]/.test(cue);
}

/** The running text with at most two of its cues in bold. */
export function emphasiseCues(answer: string, cues: readonly string[]): string {
  let text = answer;
  let marked = 0;
  for (const cue of cues) {
    if (marked >= MAX_EMPHASIS) break;
    if (!emphasisable(cue)) continue;
    const at = text.indexOf(cue);
    if (at < 0) continue;
    text = `${text.slice(0, at)}**${cue}**${text.slice(at + cue.length)}`;
    marked += 1;
  }
  return text;
}

// ---- audio check ----

export type AudioCheckLine =
  | 'audio_check_failed'
  | 'audio_check_starting'
  | 'audio_check_detected'
  | 'audio_check_waiting'
  | 'audio_check_silent';

export interface AudioCheckView {
  starting: boolean;
  active: boolean;
  detected: boolean;
  failed: boolean;
  ranBefore: boolean;
  level: number;
}

export function audioCheckLine(v: AudioCheckView): AudioCheckLine | null {
  if (v.failed) return 'audio_check_failed';
  if (v.starting) return 'audio_check_starting';
  if (v.detected) return 'audio_check_detected';
  if (v.active) return 'audio_check_waiting';
  if (v.ranBefore) return 'audio_check_silent';
  return null;
}

export function meterWidth(level: number): number {
  return Math.min(100, Math.sqrt(Math.max(0, level)) * 180);
}

// ---- conversation ----

export const CONVERSATION_TITLE_LENGTH = 80;

/** The first question, cut to 80 characters (whole code points). */
export function conversationTitle(question: string): string {
  return Array.from(question.trim()).slice(0, CONVERSATION_TITLE_LENGTH).join('');
}
