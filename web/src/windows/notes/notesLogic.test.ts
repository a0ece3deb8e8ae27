import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { deriveNotes, tagsInUse } from './derivedList';
import { canRegenerate, isEditable, retagForLabel } from './editLock';
import { noteMailto, noteMarkdown, notePrintDocument } from './exportNote';
import { displayTitle, exportDate } from './format';
import { isValidMarkdownFile, markdownToHtml, readFileAsText, titleFromFileName } from './markdownImporter';
import { nextCount, PAGE_SIZE } from './NotesWindow';
import { groupQa, parseQa, serializeQa, type ListenRequestLike } from './qa';
import { sanitizeNoteHtml } from './sanitize';
import { updateArgs } from '../../shell/services/notes';
import { generateTagColor, TAGS_STORAGE_KEY, TagsService } from '../../shell/services/tags';
import { makeNote } from './testNotes';
import { transcriptLines } from './transcript';
import { DEFAULT_FILTERS, tagList, type Note, type NoteFields, type NotesFilters } from './types';

const ids = (notes: Note[]) => notes.map((n) => n.id);
const f = (changes: Partial<NotesFilters>): NotesFilters => ({ ...DEFAULT_FILTERS, ...changes });

describe('the derived list', () => {
  const notes = [
    makeNote({ id: 'a', title: 'alpha', noteType: 'manual', createdAt: 3, updatedAt: 0, folderId: 'F', archived: true }),
    makeNote({ id: 'b', title: 'Beta', noteType: 'automatic', status: 'generating', createdAt: 1, updatedAt: 10, tags: 'Work' }),
    makeNote({ id: 'c', title: 'Gamma', noteType: 'manual', createdAt: 2, updatedAt: 5, favorite: true, tags: 'home,work', content: '<p data-x="needle">x</p>' }),
    makeNote({ id: 'd', title: 'delta', noteType: 'automatic', status: 'error', createdAt: 4, updatedAt: 4, transcript: 'USER: Budget Talk' }),
  ];
  it.each<[string, Partial<NotesFilters>, string[]]>([
    ['default: newest first, archived dropped', {}, ['d', 'c', 'b']],
    ['a folder keeps its archived notes and ignores tab and view', { folderId: 'F', tab: 'auto', view: 'favorites' }, ['a']],
    ['archived view', { view: 'archived' }, ['a']],
    ['favorites', { view: 'favorites' }, ['c']],
    ['tab auto', { tab: 'auto' }, ['d', 'b']],
    ['tab manual', { tab: 'manual' }, ['c']],
    ['tag ignores case', { tag: 'WORK' }, ['c', 'b']],
    ['status is exact', { status: 'error' }, ['d']],
    ['search inside HTML markup', { q: 'NEEDLE' }, ['c']],
    ['search in the transcript', { q: 'budget' }, ['d']],
    ['search in the tags text', { q: 'home' }, ['c']],
    ['title sort ignores case, ascending', { sortBy: 'title', order: 'asc' }, ['b', 'd', 'c']],
    ['modified uses createdAt when updatedAt is 0', { sortBy: 'modified', order: 'asc', folderId: 'F' }, ['a']],
    ['modified descending', { sortBy: 'modified' }, ['b', 'c', 'd']],
  ])('%s', (_name, filters, expected) => {
    expect(ids(deriveNotes(notes, f(filters)))).toEqual(expected);
  });

  it('compares titles by code unit after lower-casing and keeps the loaded order on ties', () => {
    const list = [makeNote({ id: '1', title: 'b' }), makeNote({ id: '2', title: 'B' }), makeNote({ id: '3', title: 'A' }), makeNote({ id: '4', title: 'é' })];
    expect(ids(deriveNotes(list, f({ sortBy: 'title', order: 'asc' })))).toEqual(['3', '1', '2', '4']);
    const zero = [makeNote({ id: 'x', updatedAt: 0, createdAt: 50 }), makeNote({ id: 'y', updatedAt: 20, createdAt: 1 })];
    expect(ids(deriveNotes(zero, f({ sortBy: 'modified', order: 'desc' })))).toEqual(['x', 'y']);
  });

  it('sees a changed note, not the cached fields of its earlier version', () => {
    const note = makeNote({ id: 'v', title: 'old' });
    expect(ids(deriveNotes([note], f({ q: 'old' })))).toEqual(['v']);
    const changed = { ...note, title: 'new', updatedAt: note.updatedAt + 1 };
    expect(ids(deriveNotes([changed], f({ q: 'old' })))).toEqual([]);
  });
});

describe('tags in use', () => {
  it('counts a name once per note under its first spelling, and reads a JSON array text as its names', () => {
    const notes = [makeNote({ tags: 'Work,work' }), makeNote({ tags: ' work ,Home' }), makeNote({ tags: '["a","b"]' })];
    const used = tagsInUse(notes, [{ id: 'tag_1', name: 'HOME', color: '#000000' }], generateTagColor);
    expect(used).toEqual([
      { id: 'orphan:work', name: 'Work', color: generateTagColor('Work'), count: 2 },
      { id: 'tag_1', name: 'HOME', color: '#000000', count: 1 },
      { id: 'orphan:a', name: 'a', color: generateTagColor('a'), count: 1 },
      { id: 'orphan:b', name: 'b', color: generateTagColor('b'), count: 1 },
    ]);
  });

  it.each<[string, string | null, string[]]>([
    ['a JSON array text, as Practice stores it', '["practice","interview"]', ['practice', 'interview']],
    ['a JSON array text with blanks and an empty name', ' [ " practice ", "", "prep" ] ', ['practice', 'prep']],
    ['a comma list, as the Notes window stores it', 'practice, interview,,', ['practice', 'interview']],
    ['a bracketed text that is no JSON array', '[draft, v2', ['[draft', 'v2']],
    ['a JSON array of other values', '[1,2]', ['[1', '2]']],
    ['nothing', null, []],
  ])('reads %s', (_name, tags, expected) => {
    expect(tagList(tags)).toEqual(expected);
  });
});

describe('titles, colours and pages', () => {
  it.each([
    ['Sync (draft) notes (v2)', 'Sync notes'],
    ['(lead) Call', '(lead) Call'],
    ['  Plain  ', 'Plain'],
  ])('display title of %j is %j', (title, expected) => expect(displayTitle(title)).toBe(expected));

  it.each([
    ['work', '#f97316'],
    ['', '#ef4444'],
  ])('colour of %j is %s', (name, colour) => expect(generateTagColor(name)).toBe(colour));

  it('wraps the hash at 32 bits', () => {
    expect(generateTagColor('a very long tag name that overflows the hash')).toMatch(/^#[0-9a-f]{6}$/);
  });

  it('grows the grid by 30 up to the list: 30, 60, 75 for 75 notes', () => {
    const counts = [PAGE_SIZE];
    while ((counts.at(-1) as number) < 75) counts.push(nextCount(counts.at(-1) as number, 75));
    expect(counts).toEqual([30, 60, 75]);
  });
});

describe('TagsService', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => localStorage.clear());

  it('creates once per name ignoring case, counts uses and sorts by last use', () => {
    const work = TagsService.createTag('  Work ');
    expect(work).toMatchObject({ name: 'Work', count: 0, color: generateTagColor('Work') });
    expect(work.id).toMatch(/^tag_\d+_[0-9a-z]{1,9}$/);
    expect(TagsService.createTag('work').id).toBe(work.id);
    TagsService.incrementTagUsage('WORK');
    expect(TagsService.getPopularTags()).toEqual([expect.objectContaining({ id: work.id, count: 1 })]);
    TagsService.incrementTagUsage('Fresh');
    expect(TagsService.getAllTags().map((t) => t.name)).toContain('Fresh');
    expect(() => TagsService.deleteTag('nope')).toThrow('Tag with id nope not found');
  });

  it.each([['not json'], ['{"a":1}']])('unreadable storage %j gives no tags', (raw) => {
    localStorage.setItem(TAGS_STORAGE_KEY, raw);
    expect(TagsService.loadTags()).toEqual([]);
  });

  it('orders search results by prefix, then count', () => {
    TagsService.saveTags([
      { id: '1', name: 'teamwork', color: '#000000', count: 9, createdAt: 0, lastUsed: 0 },
      { id: '2', name: 'Work', color: '#000000', count: 1, createdAt: 0, lastUsed: 0 },
      { id: '3', name: 'home', color: '#000000', count: 5, createdAt: 0, lastUsed: 0 },
    ]);
    expect(TagsService.searchTags('wor').map((t) => t.id)).toEqual(['2', '1']);
  });
});

describe('update arguments', () => {
  it('leaves out absent fields, and nulls only for the optional ones', () => {
    expect(updateArgs({ title: 'T', tags: null, folderId: null, typeLabel: null, favorite: false, content: undefined } as unknown as NoteFields)).toEqual({ title: 'T', favorite: false });
    expect(updateArgs({ tags: '', typeLabel: '' })).toEqual({ tags: '', typeLabel: '' });
  });
});

describe('Markdown import', () => {
  it.each([
    ['Report.MD', 'Report'],
    ['.md', 'Untitled Note'],
    ['notes.md.md', 'notes.md'],
    ['x.markdown', 'x.markdown'],
  ])('title of %s is %j', (name, title) => expect(titleFromFileName(name)).toBe(title));

  it.each<[string, string, boolean]>([
    ['Report.MD', '', true],
    ['x.markdown', '', false],
    ['x.mdx', '', false],
    ['readme', 'text/markdown', true],
    ['a.txt', 'text/plain', false],
  ])('%s (%s) is accepted: %s', (name, type, ok) => expect(isValidMarkdownFile({ name, type })).toBe(ok));

  it('refuses an empty file with "Failed to read file"', async () => {
    await expect(readFileAsText(new Blob([]))).rejects.toThrow('Failed to read file');
    await expect(readFileAsText(new Blob(['# hi']))).resolves.toBe('# hi');
  });

  it('converts GitHub-flavoured Markdown without line-break conversion, and sanitises it', () => {
    const html = markdownToHtml('one\ntwo\n\n- [x] done\n\n| a |\n|---|\n| b |\n\n<script>alert(1)</script><img src=x onerror="alert(1)">');
    expect(html).not.toContain('<br');
    expect(html).toContain('<table>');
    expect(html).toContain('checkbox');
    expect(html).not.toMatch(/script|onerror/i);
  });
});

describe('the sanitiser', () => {
  it.each([
    ['a script', '<p>a</p><script>alert(1)</script>', /script/i],
    ['a style element', '<style>p{}</style><p>a</p>', /<style/i],
    ['an iframe', '<iframe src="https://x.test"></iframe>', /iframe/i],
    ['an event handler', '<p onclick="alert(1)">a</p>', /onclick/i],
    ['a javascript: link', '<a href="javascript:alert(1)">x</a>', /javascript/i],
    ['a data: link', '<a href="data:text/html,hi">x</a>', /data:/i],
    ['an image from a file', '<img src="file:///etc/passwd">', /file:/i],
    ['a url() in a style', '<span style="background-color: url(https://x.test/a)">x</span>', /url/i],
    ['a seg outside vorn-ref', '<p seg="3">x</p>', /seg/],
  ])('removes %s', (_name, html, refused) => {
    expect(sanitizeNoteHtml(html)).not.toMatch(refused);
  });

  it('keeps the allowed forms', () => {
    const html =
      '<h2>T</h2><p>a <vorn-ref seg="3"></vorn-ref> <mark data-color="#fde047" style="background-color: #fde047">m</mark></p>' +
      '<img src="data:image/png;base64,AAAA"><a href="mailto:a@b.c">m</a><a href="https://x.test">w</a>' +
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true">t</li></ul><pre><code>c</code></pre>';
    const out = sanitizeNoteHtml(html);
    expect(out).toContain('<vorn-ref seg="3"></vorn-ref>');
    expect(out).toContain('src="data:image/png;base64,AAAA"');
    expect(out).toContain('href="mailto:a@b.c"');
    expect(out).toContain('rel="noopener noreferrer"');
    expect(out).toContain('data-type="taskItem"');
    expect(out).toContain('background-color: #fde047');
    expect(out).toContain('<pre><code>c</code></pre>');
  });
});

describe('groupQa', () => {
  const r = (id: string, order: number, extra: Partial<ListenRequestLike> = {}): ListenRequestLike => ({
    id,
    question: ' Q' + id + ' ',
    answer: ' A' + id + ' ',
    status: 'answered',
    generationOrder: order,
    ...extra,
  });

  it('files follow-ups under their root, in generation order', () => {
    const entries = groupQa([r('C', 3, { parentId: 'B' }), r('B', 2, { parentId: 'A' }), r('A', 1), r('D', 0, { status: 'incomplete' }), r('E', 5, { parentId: 'gone' })]);
    expect(entries).toEqual([
      { question: 'QD', answer: 'AD', interrupted: true },
      { question: 'QA', answer: 'AA', followUps: [{ question: 'QB', answer: 'AB' }, { question: 'QC', answer: 'AC' }] },
      { question: 'QE', answer: 'AE' },
    ]);
  });

  it.each<[string, ListenRequestLike[]]>([
    ['a parent loop', [r('X', 1, { parentId: 'Y' }), r('Y', 2, { parentId: 'X' })]],
    ['other statuses', [r('P', 1, { status: 'pending' }), r('F', 2, { status: 'failed' })]],
    ['blank question or answer', [r('Q', 1, { question: '  ' }), r('R', 2, { answer: '' })]],
    ['a follow-up of an ineligible root', [r('S', 1, { status: 'failed' }), r('T', 2, { parentId: 'S' })]],
  ])('yields nothing for %s', (_name, requests) => {
    expect(groupQa(requests)).toEqual([]);
  });
});

describe('serializeQa and parseQa', () => {
  it('round-trips and gives nothing for an empty list', () => {
    const entries = [{ question: 'q', answer: 'a', followUps: [{ question: 'f', answer: 'g', interrupted: true }] }];
    expect(parseQa(serializeQa(entries))).toEqual(entries);
    expect(serializeQa([])).toBeUndefined();
  });

  it.each([
    ['not JSON', 'nope'],
    ['an empty array', '[]'],
    ['an object', '{"question":"q","answer":"a"}'],
    ['a missing answer', '[{"question":"q"}]'],
    ['interrupted not boolean', '[{"question":"q","answer":"a","interrupted":"yes"}]'],
    ['followUps not an array', '[{"question":"q","answer":"a","followUps":{}}]'],
    ['a bad follow-up', '[{"question":"q","answer":"a","followUps":[{"question":1,"answer":"a"}]}]'],
    ['an element that is null', '[null]'],
  ])('refuses %s', (_name, text) => expect(parseQa(text)).toBeNull());
});

describe('transcript lines', () => {
  it('takes speakers from their words and keeps them over plain lines', () => {
    expect(transcriptLines('plain\nUSER: hi\nmore\nREMOTE:yo\nREMOTE: again')).toEqual([
      { speaker: null, text: 'plain', newTurn: false },
      { speaker: 'user', text: 'hi', newTurn: true },
      { speaker: 'user', text: 'more', newTurn: false },
      { speaker: 'remote', text: 'yo', newTurn: true },
      { speaker: 'remote', text: 'again', newTurn: false },
    ]);
  });
});

describe('the edit lock and the type label', () => {
  it.each<[string, Partial<Note>, boolean, boolean]>([
    ['a manual note', { noteType: 'manual', status: 'error' }, false, true],
    ['an automatic note being written', { noteType: 'automatic', status: 'generating' }, false, false],
    ['an automatic note in error', { noteType: 'automatic', status: 'error' }, false, false],
    ['an automatic note in error after Replace', { noteType: 'automatic', status: 'error' }, true, true],
    ['a ready automatic note', { noteType: 'automatic', status: 'ready' }, false, true],
  ])('%s editable: %s', (_name, fields, applied, editable) => {
    expect(isEditable(makeNote(fields), applied)).toBe(editable);
  });

  it('offers regeneration from 40 trimmed characters of transcript', () => {
    const auto = (transcript: string, status = 'ready') => makeNote({ noteType: 'automatic', transcript, status });
    expect(canRegenerate(auto('  ' + 'x'.repeat(39) + '  '))).toBe(false);
    expect(canRegenerate(auto('x'.repeat(40)))).toBe(true);
    expect(canRegenerate(auto('x'.repeat(40), 'generating'))).toBe(false);
  });

  it('swaps the label tag, ignoring case', () => {
    let tags = retagForLabel(['a'], '', 'Interview');
    expect(tags).toEqual(['a', 'Interview']);
    tags = retagForLabel(tags, 'interview', 'Call');
    expect(tags).toEqual(['a', 'Call']);
    expect(retagForLabel(tags, 'Call', '')).toEqual(['a']);
    expect(retagForLabel(['call'], '', 'Call')).toEqual(['call']);
  });
});

describe('export texts', () => {
  const at = new Date(2026, 2, 4, 10, 30).getTime();
  const date = exportDate(at);

  it.each<[string, number | null, string]>([
    ['with a duration', 5400, `# T\n\n**Date:** ${date}  \n**Duration:** 5400s\n\n---\n\n<p>c</p>`],
    ['without a duration', null, `# T\n\n**Date:** ${date}  \n\n---\n\n<p>c</p>`],
  ])('Copy as Markdown %s', (_name, duration, expected) => {
    expect(noteMarkdown({ title: 'T', content: '<p>c</p>', transcript: null, duration, createdAt: at })).toBe(expected);
  });

  it('falls back to the transcript and encodes the mail link', () => {
    const link = noteMailto({ title: 'A&B', content: '', transcript: 'USER: hi', duration: 60, createdAt: at });
    expect(link.startsWith('mailto:?subject=Note%3A%20A%26B&body=')).toBe(true);
    expect(decodeURIComponent(link.split('&body=')[1] as string)).toBe(`Title: A&B\nDate: ${date}\nDuration: 60s\n\nUSER: hi`);
  });

  it('escapes the title and sanitises the content of the print document', () => {
    const doc = notePrintDocument({ title: '<b>x</b> & y', content: '<p onclick="z()">c</p><script>bad()</script>', transcript: null, duration: 5400, createdAt: at });
    expect(doc).toContain('<title>&lt;b&gt;x&lt;/b&gt; &amp; y</title>');
    expect(doc).toContain('· 90 min');
    expect(doc).not.toMatch(/onclick|script/);
    const plain = notePrintDocument({ title: 't', content: '', transcript: '<i>raw</i>', duration: null, createdAt: at });
    expect(plain).toContain('&lt;i&gt;raw&lt;/i&gt;');
    expect(plain).not.toContain(' min');
  });
});
