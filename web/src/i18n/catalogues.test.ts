// Every shipped catalogue against the English one: the same keys, the same
// placeholders in each text, and no English left where the language has its
// own words.

import { describe, expect, it } from 'vitest';
import { LANGUAGES } from './i18n';
import { NAMESPACES } from './types';

type Tree = { [key: string]: string | Tree };

function flatten(tree: Tree, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(tree)) {
    if (typeof value === 'string') out.set(prefix + key, value);
    else for (const [k, v] of flatten(value, `${prefix}${key}.`)) out.set(k, v);
  }
  return out;
}

/** `{{name}}` and `{name}` as written, sorted, so a changed form or a lost one shows. */
function placeholders(text: string): string[] {
  return (text.match(/\{\{\w+\}\}|\{\w+\}/g) ?? []).sort();
}

const catalogues = import.meta.glob<{ default: Tree }>('./locales/*.ts', { eager: true });
const english = flatten(catalogues['./locales/en.ts']!.default);

/** Names and symbols every language writes as English does. */
const SAME_EVERYWHERE = new Set(['input.model_gpt']);

/** Texts each language really writes as English does: shared words, loanwords of its own UI, abbreviations. */
const SAME_AS_ENGLISH: Record<string, readonly string[]> = {
  fr: [
    'settings.notifications', 'settings.group_notes', 'settings.group_app', 'theme_tab.transparent', 'tabs.styles',
    'windows.notes_title', 'windows.notch_title', 'windows.detached_note_title', 'notes.date',
    'notes.note_count_plural', 'notes.note_count_singular', 'notes.sidebar_tags', 'notes.sort_by_date',
    'notes.tab_note', 'notes.tags_label', 'listen.context_cv', 'listen.context_description',
    'listen.context_docs_suffix', 'listen.context_documents_suffix', 'listen.context_one_doc',
    'listen.context_one_document', 'listen.pause', 'listen.pref_style', 'listen.spoken_auto', 'listen.pref_simple',
    'listen.pref_long', 'common.ok', 'training.question', 'training.practice_meeting_situation',
    'training.practice_pause',
  ],
  es: [
    'settings.group_general', 'notes.detached_error_title', 'notes.status_error', 'listen.context_cv',
    'listen.context_docs_suffix', 'listen.context_one_doc', 'listen.spoken_auto', 'listen.pref_natural',
    'listen.pref_simple', 'training.depth_1',
  ],
  de: [
    'theme_tab.system', 'theme_tab.transparent', 'theme_tab.text', 'windows.update_title', 'notes.filter_button',
    'notes.sidebar_tags', 'notes.status_filter', 'notes.tags_label', 'notes.tags_optional', 'listen.pause',
    'listen.spoken_auto', 'listen.tab_live', 'common.ok', 'training.meeting', 'training.practice_meeting_situation',
    'training.practice_details_label', 'training.practice_pause', 'training.practice_tab_feedback',
  ],
  it: [
    'settings.account', 'tabs.account', 'listen.context_cv', 'listen.context_one_doc', 'listen.spoken_auto',
    'common.ok', 'training.practice_tab_feedback',
  ],
  pt: [
    'notes.sidebar_tags', 'notes.status_filter', 'notes.tags_label', 'listen.context_cv',
    'listen.context_docs_suffix', 'listen.context_one_doc', 'listen.spoken_auto', 'listen.pref_natural',
    'common.ok', 'training.practice_tab_feedback',
  ],
  ja: ['notes.tab_qa', 'common.ok'],
  zh: [],
  hi: [],
  fa: [],
  ar: [],
  is: ['settings.mac_dock.title'],
};

const others = LANGUAGES.map((l) => l.code).filter((code) => code !== 'en');

describe.each(others)('the %s catalogue', (code) => {
  const own = flatten(catalogues[`./locales/${code}.ts`]!.default);

  it('holds exactly the keys of the English one', () => {
    expect([...own.keys()].filter((k) => !english.has(k)), 'keys English lacks').toEqual([]);
    expect([...english.keys()].filter((k) => !own.has(k)), 'keys missing').toEqual([]);
  });

  it('keeps the placeholders of every English text', () => {
    const changed = [...english]
      .filter(([key, text]) => own.has(key) && placeholders(own.get(key)!).join() !== placeholders(text).join())
      .map(([key, text]) => `${key}: ${JSON.stringify(text)} / ${JSON.stringify(own.get(key))}`);
    expect(changed).toEqual([]);
  });

  it('writes no English text except where the language uses the same word', () => {
    const allowed = new Set([...SAME_EVERYWHERE, ...(SAME_AS_ENGLISH[code] ?? [])]);
    const untranslated = [...english]
      .filter(([key, text]) => own.get(key) === text && !allowed.has(key))
      .map(([key, text]) => `${key}: ${JSON.stringify(text)}`);
    expect(untranslated).toEqual([]);
  });
});

describe('the keys the interface looks up', () => {
  const sources = import.meta.glob<string>(['../**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}', '!./locales/**'], {
    query: '?raw',
    import: 'default',
    eager: true,
  });
  const namespaces = new Set<string>(NAMESPACES);

  it('are all in the English catalogue, so no window shows a key or a hard-coded fallback', () => {
    const missing: string[] = [];
    for (const [file, text] of Object.entries(sources)) {
      for (const m of text.matchAll(/\bt\(\s*['"](\w+)['"]\s*,\s*['"]([\w.]+)['"]\s*[,)]/g)) {
        if (namespaces.has(m[1]!) && !english.has(`${m[1]}.${m[2]}`)) missing.push(`${file}: ${m[1]}.${m[2]}`);
      }
      for (const m of text.matchAll(/\btc\(\s*['"]([\w.]+)['"]\s*[,)]/g)) {
        if (!english.has(`common.${m[1]}`)) missing.push(`${file}: common.${m[1]}`);
      }
    }
    expect(missing).toEqual([]);
  });

  it('reach the toolbar of the note editor through each heading level and alignment', () => {
    // Built as 'editor_heading_' + level and 'editor_align_' + align, out of reach of the scan above.
    const built = [1, 2, 3].map((level) => `notes.editor_heading_${level}`).concat(
      ['left', 'center', 'right', 'justify'].map((align) => `notes.editor_align_${align}`),
    );
    expect(built.filter((key) => !english.has(key))).toEqual([]);
  });
});
