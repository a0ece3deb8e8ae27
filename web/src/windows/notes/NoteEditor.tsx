// The note editor of the Notes window's detail mode: autosaved title, content,
// type, date and duration; Transcript and Q&A tabs; regeneration, export and chat.

import { ExternalLink, Sparkles, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { WindowsService } from '../../shell/services/windows';
import { useToast } from '../../shell/toast/toastContext';
import { canRegenerate, isEditable, retagForLabel } from './editLock';
import { ExportMenu } from './ExportMenu';
import { shortDate, timeOfDay } from './format';
import { StatusBadge } from './NoteCards';
import { NoteChat } from './NoteChat';
import { QaView } from './QaView';
import { RegenerationPanel } from './RegenerationPanel';
import { RichTextEditor } from './RichTextEditor';
import { sanitizeNoteHtml } from './sanitize';
import { TagsService } from '../../shell/services/tags';
import { transcriptLines } from './transcript';
import { isAutomatic, tagList, type Note } from './types';
import { useAutoSave, type SaveState } from './useAutoSave';
import type { NotesData } from './useNotesData';

type Tab = 'note' | 'transcript' | 'qa';
export const HIGHLIGHT_MS = 2000;

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error ?? ''));

export function combinedSaveState(a: SaveState, b: SaveState): SaveState {
  if (a === 'saving' || b === 'saving') return 'saving';
  if (a === 'error' || b === 'error') return 'error';
  return 'saved';
}

/** Duration minutes as entered: negative or not a number counts as 0. */
export function durationFromMinutes(text: string): number {
  const minutes = Number(text);
  if (!Number.isFinite(minutes) || text.trim() === '' || minutes < 0) return 0;
  return Math.round(minutes * 60);
}

function TypePill({ label, fallback, onCommit }: { label: string; fallback: string; onCommit: (text: string) => void }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState(label);
  const suggestions = text.trim() ? TagsService.searchTags(text.trim()).slice(0, 5) : [];
  const commit = (value: string) => {
    setOpen(false);
    onCommit(value.trim());
  };
  return (
    <div className="relative">
      <button type="button" data-action="note-type" onClick={() => { setText(label); setOpen((o) => !o); }} className="rounded-full border border-[var(--theme-border)] px-2 py-0.5 text-xs">
        {label || fallback}
      </button>
      {open && (
        <div className="absolute z-20 mt-1 w-52 rounded-lg border border-[var(--theme-border)] bg-[var(--theme-bg)] p-2 text-xs shadow-lg">
          <input autoFocus value={text} placeholder={fallback} onChange={(e) => setText(e.target.value)} onBlur={() => commit(text)} onKeyDown={(e) => e.key === 'Enter' && commit(text)} className="w-full rounded border border-[var(--theme-border)] bg-transparent px-1" />
          {suggestions.map((s) => (
            <button key={s.id} type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => commit(s.name)} className="block w-full px-1 text-left">
              {s.name}
            </button>
          ))}
          {label && (
            <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => commit('')} className="mt-1 underline">
              {t('notes', 'reset_to_default', 'Reset to default')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

function pad(n: number) {
  return String(n).padStart(2, '0');
}

function DatePill({ createdAt, onChange }: { createdAt: number; onChange: (ms: number) => void }) {
  const d = new Date(createdAt);
  const value = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  return (
    <label className="relative rounded-full border border-[var(--theme-border)] px-2 py-0.5 text-xs">
      {shortDate(createdAt)}
      <input
        type="date"
        value={value}
        className="absolute inset-0 opacity-0"
        onChange={(e) => {
          const [y, m, day] = e.target.value.split('-').map(Number);
          if (!y || !m || !day) return;
          const next = new Date(createdAt);
          next.setFullYear(y, m - 1, day);
          onChange(next.getTime());
        }}
      />
    </label>
  );
}

function TimePill({ createdAt, duration, onStart, onDuration }: { createdAt: number; duration: number; onStart: (ms: number) => void; onDuration: (s: number) => void }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const d = new Date(createdAt);
  const text = duration > 0 ? timeOfDay(createdAt) + ' – ' + timeOfDay(createdAt + duration * 1000) : t('notes', 'add_time', 'Add time');
  return (
    <div className="relative">
      <button type="button" data-action="note-time" onClick={() => setOpen((o) => !o)} className="rounded-full border border-[var(--theme-border)] px-2 py-0.5 text-xs">
        {text}
      </button>
      {open && (
        <div className="absolute z-20 mt-1 flex w-48 flex-col gap-1 rounded-lg border border-[var(--theme-border)] bg-[var(--theme-bg)] p-2 text-xs shadow-lg">
          <label>
            {t('notes', 'start_time', 'Start')}
            <input type="time" value={`${pad(d.getHours())}:${pad(d.getMinutes())}`} onChange={(e) => {
              const [h = NaN, m = NaN] = e.target.value.split(':').map(Number);
              if (Number.isNaN(h) || Number.isNaN(m)) return;
              const next = new Date(createdAt);
              next.setHours(h, m, 0, 0);
              onStart(next.getTime());
            }} className="ml-1 bg-transparent" />
          </label>
          <label>
            {t('notes', 'duration_minutes', 'Duration (min)')}
            <input data-field="note-duration" type="number" min={0} defaultValue={Math.round(duration / 60)} onChange={(e) => onDuration(durationFromMinutes(e.target.value))} className="ml-1 w-16 bg-transparent" />
          </label>
        </div>
      )}
    </div>
  );
}

function TranscriptView({ transcript, highlighted }: { transcript: string; highlighted: number | null }) {
  const { t } = useI18n();
  const lines = transcriptLines(transcript);
  const refs = useRef<Array<HTMLDivElement | null>>([]);
  useEffect(() => {
    if (highlighted === null) return;
    refs.current[highlighted]?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
  }, [highlighted]);
  return (
    <section className="flex flex-col">
      <h2 className="mb-2 text-sm font-semibold">{t('notes', 'raw_transcript', 'Raw transcript')}</h2>
      {lines.map((line, i) => (
        <div
          key={i}
          ref={(el) => void (refs.current[i] = el)}
          data-line={i}
          data-highlighted={highlighted === i ? 'true' : undefined}
          className={`whitespace-pre-wrap border-l-2 pl-2 text-xs ${line.speaker === 'user' ? 'border-green-500' : line.speaker === 'remote' ? 'border-blue-500' : 'border-transparent'} ${line.newTurn && i > 0 ? 'mt-3' : ''} ${highlighted === i ? 'bg-yellow-300/30' : ''}`}
        >
          {line.newTurn && <div className="text-[10px] font-semibold opacity-70">{line.speaker === 'user' ? t('listen', 'transcript_you', 'You') : t('listen', 'transcript_other', 'Other side')}</div>}
          {line.text}
        </div>
      ))}
    </section>
  );
}

export interface NoteEditorProps {
  note: Note;
  data: NotesData;
  onBack: () => void;
  onDelete: () => void;
}

export function NoteEditor({ note, data, onBack, onDelete }: NoteEditorProps) {
  const { t } = useI18n();
  const toast = useToast();
  const [title, setTitle] = useState(note.title);
  // Held sanitised, so a save never writes back markup the allow-list refuses.
  const [content, setContent] = useState(() => sanitizeNoteHtml(note.content));
  const [typeLabel, setTypeLabel] = useState(note.typeLabel ?? '');
  const [createdAt, setCreatedAt] = useState(note.createdAt);
  const [duration, setDuration] = useState(note.duration ?? 0);
  const [tags, setTags] = useState(() => tagList(note.tags));
  const [tab, setTab] = useState<Tab>('note');
  const [applied, setApplied] = useState(false);
  const [highlighted, setHighlighted] = useState<number | null>(null);
  const [chatOpen, setChatOpen] = useState(false);
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (highlightTimer.current && clearTimeout(highlightTimer.current)), []);

  const automatic = isAutomatic(note);
  const editable = isEditable(note, applied);

  // A locked note's text is written elsewhere (its generation): follow it
  // until the note becomes editable.
  const wasLocked = useRef(!editable);
  useEffect(() => {
    if (wasLocked.current) {
      setTitle(note.title);
      setContent(sanitizeNoteHtml(note.content));
    }
    wasLocked.current = !isEditable(note, applied);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [note]);

  const saveText = useCallback(async () => {
    try {
      if (!automatic) {
        await data.updateManualNote(note.id, { title: title.trim() || note.title, content, tags, typeLabel: typeLabel || null, createdAt });
      } else {
        await data.updateNote(note.id, {
          ...(applied ? { status: 'ready' } : {}),
          title: title.trim() || note.title,
          content,
          tags: tags.join(','),
          typeLabel: typeLabel,
          createdAt,
        });
      }
    } catch (error) {
      toast.error(errorText(error) || t('notes', 'note_update_error', 'Error updating note'));
      throw error;
    }
  }, [automatic, applied, content, createdAt, data, note.id, note.title, tags, title, toast, t, typeLabel]);

  // The locked text of an automatic note is not the user's to save.
  const textState = useAutoSave(() => (editable ? saveText() : Promise.resolve()), [title, content, typeLabel, createdAt, tags.join('\u0000'), applied]);
  const durationState = useAutoSave(() => data.updateNote(note.id, { duration }), [duration]);
  const saveState = combinedSaveState(textState, durationState);

  const commitLabel = (next: string) => {
    if (next === typeLabel) return;
    if (next) TagsService.createTag(next);
    setTags((list) => retagForLabel(list, typeLabel, next));
    setTypeLabel(next);
  };

  const openSource = (seg: number) => {
    setTab('transcript');
    setHighlighted(seg);
    if (highlightTimer.current) clearTimeout(highlightTimer.current);
    highlightTimer.current = setTimeout(() => setHighlighted(null), HIGHLIGHT_MS);
  };

  const detach = () =>
    WindowsService.openDetachedNoteWindow({ noteId: note.id, title: note.title, width: 600, height: 700 }).catch((error: unknown) =>
      log.error('Failed to open the note window', { error: String(error) }),
    );

  const stateText = { saving: t('notes', 'saving', 'Saving…'), error: t('notes', 'save_error', 'Error saving note'), saved: t('notes', 'note_saved', 'Note saved') }[saveState];
  const tabText = tab === 'transcript' ? (note.transcript ?? '') : tab === 'qa' ? (note.qa ?? '') : content;

  let locked = null;
  if (!editable) {
    locked =
      note.status === 'generating' ? (
        <div className="flex items-center gap-2 text-xs"><StatusBadge status="generating" />{t('notes', 'generation_progress', 'Generating content, this may take a few seconds...')}</div>
      ) : note.status === 'error' ? (
        <div className="flex items-center gap-2 text-xs"><StatusBadge status="error" />{t('notes', 'generation_error', 'Generation error')}</div>
      ) : (
        <p className="text-xs">{t('notes', 'no_content_available', 'No content available')}</p>
      );
  }

  return (
    <div data-view="note-editor" data-note-id={note.id} className="relative flex min-h-0 flex-1 flex-col gap-3">
      <header className="flex items-center gap-2">
        <button type="button" data-action="note-back" onClick={onBack} className="text-xs">{t('notes', 'back_to_list', '← Back to list')}</button>
        <span data-save-state={saveState} className="text-xs opacity-70">{stateText}</span>
        <span className="flex-1" />
        <button type="button" data-action="note-detach" title={t('notes', 'detach_tooltip', 'Open in a separate window')} onClick={() => void detach()} className="text-sm"><ExternalLink size={16} /></button>
        <ExportMenu note={{ title, content, transcript: note.transcript, duration: duration || null, createdAt }} tabText={tabText} />
        <button type="button" data-action="note-delete" aria-label={t('notes', 'delete', 'Delete')} onClick={onDelete} className="text-sm"><Trash2 size={16} /></button>
      </header>
      <input data-field="note-title" value={title} disabled={!editable} placeholder={t('notes', 'title_placeholder', 'Note title')} onChange={(e) => setTitle(e.target.value)} className="w-full bg-transparent text-lg font-semibold outline-none" />
      {automatic && (note.transcript || note.qa) && (
        <div role="tablist" className="flex gap-1 text-xs">
          {(['note', 'transcript', 'qa'] as const)
            .filter((k) => k === 'note' || (k === 'transcript' ? !!note.transcript : !!note.qa))
            .map((k) => (
              <button key={k} type="button" role="tab" aria-selected={tab === k} onClick={() => setTab(k)} className={`rounded-full px-3 py-1 ${tab === k ? 'bg-[var(--button-pill-active-bg)] text-[var(--button-pill-active-fg)]' : 'border border-[var(--theme-border)]'}`}>
                {{ note: t('notes', 'tab_note', 'Note'), transcript: t('notes', 'tab_transcript', 'Transcript'), qa: t('notes', 'tab_qa', 'Q&A') }[k]}
              </button>
            ))}
        </div>
      )}
      <div className="flex flex-wrap items-center gap-2">
        {automatic && <StatusBadge status={note.status} />}
        <TypePill label={typeLabel} fallback={automatic ? t('notes', 'meeting_type', 'Meeting') : t('notes', 'tab_manual', 'My notes')} onCommit={commitLabel} />
        <DatePill createdAt={createdAt} onChange={setCreatedAt} />
        <TimePill createdAt={createdAt} duration={duration} onStart={setCreatedAt} onDuration={setDuration} />
      </div>
      {canRegenerate(note) && (
        <RegenerationPanel
          noteId={note.id}
          saved={saveState === 'saved'}
          onReplace={(preview) => {
            setTitle(preview.title);
            setContent(sanitizeNoteHtml(preview.content));
            setApplied(true);
            setTab('note');
          }}
        />
      )}
      <div className="min-h-0 flex-1 overflow-y-auto">
        {tab === 'note' && (locked ?? <RichTextEditor value={content} onChange={setContent} onSourceRef={openSource} />)}
        {tab === 'transcript' && <TranscriptView transcript={note.transcript ?? ''} highlighted={highlighted} />}
        {tab === 'qa' && <QaView qa={note.qa ?? ''} />}
      </div>
      {!automatic && (
        <button type="button" data-action="note-improve" aria-label={t('notes', 'improve_with_ai', 'Improve with AI')} onClick={() => setChatOpen((o) => !o)} className="absolute bottom-2 right-2 flex h-10 w-10 items-center justify-center rounded-full bg-[var(--button-pill-active-bg)] text-[var(--button-pill-active-fg)]">
          <Sparkles size={18} />
        </button>
      )}
      {chatOpen && (
        <NoteChat
          content={content}
          onClose={() => setChatOpen(false)}
          onApply={async (html) => {
            await data.updateNote(note.id, { content: html });
            setContent(html);
            await data.refetch();
            toast.success(t('notes', 'note_improved_ai', 'Note improved by AI'));
          }}
        />
      )}
    </div>
  );
}
