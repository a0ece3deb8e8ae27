// The context setup's pure parts: the guided chat's system prompt and its
// lenient reply reader, the summary line and the local drafts.

import type { ListenMode } from '../../shell/services/listenTypes';

export const DRAFT_DESCRIPTION_KEY = 'vorn.listen.context.description.draft';
export const DRAFT_GUIDED_INPUT_KEY = 'vorn.listen.context.guided-input.draft';
export const DRAFT_VIEW_KEY = 'vorn.listen.context.view.draft';

export const SAVE_DELAY_MS = 800;
export const LONG_DOCUMENTS = 15_000;
export const GUIDED_DOCUMENT_BUDGET = 8_000;

export function readDraft(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeDraft(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // A draft is a convenience only.
  }
}

const FIXED_PROMPT = [
  "You help the user prepare context for Vorn's Listen mode.",
  'Understand the user\'s situation without over-questioning them. Ask only for information that is',
  'actually missing. When a question can be answered with common options, provide 2 to 4 short choices.',
  'When enough context is available, return status ready and a concise context summary.',
  'If the user shares a URL, preserve it in the context and do not claim to have read its contents',
  'unless the contents are actually provided to you. Never ask again for information or a source',
  'that is already present in the conversation or attached documents.',
  'Listen carefully to what the user actually shares. After each meaningful description, identify',
  'whether there is a genuine ambiguity, contradiction, or missing detail that could affect the',
  'Listen session. Ask a focused follow-up only in that case. If the information is already',
  'clear enough, acknowledge it and continue building the context without asking a generic',
  '"anything else?" question. The user\'s description always takes priority over the optional',
  'sources above.',
  'For a normal reply with no choices and no finalized context, answer naturally in plain text.',
  'Only use JSON when you need to present choices or signal that the context is ready to apply,',
  'using this exact shape:',
  '{"message":"string","status":"needs_input"|"ready","choices":["string"],"context":"string"}',
  'The context field is required only when status is ready and must contain a clear, human-readable',
  'summary of everything collected for the session. When status is ready, message must be a short',
  'conclusion shown after that summary, such as "This context is ready to use in Listen."',
  'Keep messages concise and practical.',
].join('\n');

const MODE_PROMPT: Record<ListenMode, string> = {
  interview: [
    'The user is preparing for an interview. A job posting, role, company and expected',
    'skills can materially improve the context. Ask about only the most useful missing item. A resume',
    'or LinkedIn profile is optional; offer a clear "Not now" choice and never turn sources into a',
    'mandatory checklist.',
  ].join('\n'),
  meeting: [
    'The user is preparing for a work meeting with several people. Ask about only the most',
    'useful missing item: their role, the topics they are responsible for, their objective, or key',
    'facts and figures they may be asked about. Never ask for a job posting.',
  ].join('\n'),
  free: [
    'The user is using general Listen mode. Focus on the current activity, people involved,',
    'goal, terminology and desired help. Do not ask for a job posting, resume or LinkedIn profile unless',
    'the user explicitly says this is an interview or those sources are clearly relevant.',
  ].join('\n'),
};

const DOCUMENT_LINE =
  'The user has already attached a resume and/or context document. These files were received successfully. Use the extracted text below as source material. If the user asks whether the files were received, confirm that they were received. Do not ask them to upload the same files again.';

export function guidedSystemPrompt(mode: ListenMode, documentContext: string | null): string {
  let prompt = `${FIXED_PROMPT}\n\n${MODE_PROMPT[mode]}`;
  const documents = (documentContext ?? '').trim();
  if (mode !== 'free' && documents !== '') {
    prompt += `\n\n${DOCUMENT_LINE}\n\nATTACHED DOCUMENT CONTENT:\n${documents.slice(0, GUIDED_DOCUMENT_BUDGET)}`;
  }
  return prompt;
}

export function guidedOpening(mode: ListenMode): string {
  return mode === 'interview'
    ? 'Share anything that could help me prepare you for this interview. I’ll ask only if something important is missing.'
    : 'Describe what you are doing and the result you want. I will only ask about information that would materially improve Listen.';
}

export interface GuidedReply {
  message: string;
  status: 'ready' | 'needs_input';
  choices: string[];
  context: string | null;
}

function cleaned(text: string): string {
  return text
    .trim()
    .replace(/^```(?:json)?[ \t]*\n?/i, '')
    .replace(/\n?```\s*$/, '')
    .replace(/\\_/g, '_');
}

/** The model's reply, read leniently; null when it is unusable. */
export function parseGuidedReply(text: string, finished: boolean): GuidedReply | null {
  const body = cleaned(text);
  const open = body.indexOf('{');
  const close = body.lastIndexOf('}');
  const candidate = open >= 0 && close > open ? body.slice(open, close + 1) : body;
  let value: unknown;
  try {
    value = JSON.parse(candidate);
  } catch {
    if (finished && body !== '' && !body.startsWith('{')) {
      return { message: body, status: 'needs_input', choices: [], context: null };
    }
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.message !== 'string') return null;
  return {
    message: v.message,
    status: v.status === 'ready' ? 'ready' : 'needs_input',
    choices: Array.isArray(v.choices) ? v.choices.filter((c): c is string => typeof c === 'string') : [],
    context: typeof v.context === 'string' ? v.context : null,
  };
}

/** While a reply that looks like JSON streams, only its message is shown (or nothing yet). */
export function streamingText(reply: string): string {
  const head = reply.trimStart();
  if (!head.startsWith('{') && !head.startsWith('```')) return reply;
  return parseGuidedReply(reply, false)?.message ?? '';
}

export interface SummaryParts {
  mode: ListenMode;
  hasResume: boolean;
  documents: number;
  hasDescription: boolean;
}

type T = (key: string, fallback: string) => string;

/** "Vorn will use:" line at the panel's foot. */
export function panelSummary(t: T, p: SummaryParts): string {
  const parts: string[] = [];
  parts.push(
    p.mode === 'free'
      ? t('context_mode_free', 'My voice (microphone)')
      : p.mode === 'meeting'
        ? t('context_mode_meeting', 'Meeting mode')
        : t('context_mode_interview', 'Interview mode'),
  );
  if (p.mode !== 'free') {
    if (p.hasResume) parts.push(t('context_cv', 'CV'));
    if (p.documents === 1) parts.push(t('context_one_document', '1 document'));
    else if (p.documents > 1) parts.push(`${p.documents}${t('context_documents_suffix', ' documents')}`);
  }
  if (p.hasDescription) parts.push(t('context_description', 'description'));
  return `${t('context_will_use', 'Vorn will use:')} ${parts.join(' · ')}`;
}

/** The header's short form: no mode, " + " between parts, nothing when empty. */
export function headerSummary(t: T, p: SummaryParts): string {
  const parts: string[] = [];
  if (p.mode !== 'free') {
    if (p.hasResume) parts.push(t('context_cv', 'CV'));
    if (p.documents === 1) parts.push(t('context_one_doc', '1 doc'));
    else if (p.documents > 1) parts.push(`${p.documents}${t('context_docs_suffix', ' docs')}`);
  }
  if (p.hasDescription) parts.push(t('context_description', 'description'));
  return parts.join(' + ');
}
