// A note in a window of its own ("#/detached-note?noteId="): title and
// content autosaved as a manual note, closed through the window manager.

import { Sparkles, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { WindowsService } from '../../shell/services/windows';
import { ShellWindow } from '../../shell/services/shellWindow';
import { useToast } from '../../shell/toast/toastContext';
import { isEditable } from './editLock';
import { NoteChat } from './NoteChat';
import { RichTextEditor } from './RichTextEditor';
import { sanitizeNoteHtml } from './sanitize';
import { NotesManager, NotesService } from '../../shell/services/notes';
import { isAutomatic, tagList, type Note } from './types';
import { useAutoSave } from './useAutoSave';

export function DetachedNoteWindow({ noteId }: { noteId: string }) {
  const { t } = useI18n();
  const toast = useToast();
  const [note, setNote] = useState<Note | null>(null);
  const [title, setTitle] = useState('');
  const [content, setContent] = useState('');
  const [chatOpen, setChatOpen] = useState(false);
  // Whether the user changed the fields; until then they follow the stored note.
  const edited = useRef(false);
  const noteRef = useRef<Note | null>(null);
  noteRef.current = note;

  const adopt = useCallback((next: Note) => {
    setNote(next);
    if (!edited.current) {
      setTitle(next.title);
      setContent(sanitizeNoteHtml(next.content));
    }
  }, []);

  useEffect(() => {
    let live = true;
    NotesService.getNotes().then(
      (notes) => {
        const found = notes.find((n) => n.id === noteId);
        if (live && found && noteRef.current === null) adopt(found);
      },
      (error: unknown) => log.error('Failed to load the note', { error: String(error) }),
    );
    let stop: (() => void) | null = null;
    NotesService.onNoteUpdated((updated) => {
      if (updated.id === noteId) adopt(updated);
    }).then(
      (s) => (live ? (stop = s) : s()),
      (error: unknown) => log.warn('Note window goes on without live updates', { error: String(error) }),
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [adopt, noteId]);

  const save = useCallback(async () => {
    const held = noteRef.current;
    // Nothing to save before the note is there, before the user typed, or
    // while an automatic note is still being written or has failed.
    if (!held || !edited.current || !isEditable(held, false)) return;
    try {
      const saved = await NotesManager.updateNote(held.id, {
        title: title.trim() || held.title,
        content,
        tags: tagList(held.tags).join(','),
      });
      setNote(saved);
    } catch (error) {
      log.error('Failed to save the detached note', { error: String(error) });
      toast.error(t('notes', 'save_error', 'Error saving note'));
      throw error;
    }
  }, [content, t, title, toast]);
  useAutoSave(save, [title, content]);

  const close = () =>
    WindowsService.closeDetachedNoteWindow(noteId).catch((error: unknown) => log.error('Failed to close the note window', { error: String(error) }));

  const onMouseDown = (event: ReactMouseEvent) => {
    if (event.button !== 0) return;
    if ((event.target as HTMLElement).closest('.no-drag, button, input, textarea, [contenteditable="true"]')) return;
    ShellWindow.startDragging().catch(() => {});
  };

  const closeButton = (
    <button type="button" data-action="note-detached-close" aria-label={t('common', 'close', 'Close')} onClick={() => void close()} className="no-drag absolute right-3 top-3 text-lg">
      <X size={16} />
    </button>
  );

  if (!note) {
    return (
      <div data-view="detached-note" onMouseDown={onMouseDown} className="glass-card relative flex h-full w-full items-center justify-center rounded-2xl text-sm text-[var(--theme-text)]">
        {t('notes', 'loading_note', 'Loading note...')}
        {closeButton}
      </div>
    );
  }
  const editable = isEditable(note, false);
  return (
    <div data-view="detached-note" data-note-id={note.id} onMouseDown={onMouseDown} className="glass-card relative flex h-full w-full flex-col gap-2 overflow-hidden rounded-2xl p-4 text-[var(--theme-text)]">
      {closeButton}
      {!isAutomatic(note) && <span className="self-start rounded-full border border-[var(--theme-border)] px-2 text-[10px]">{t('notes', 'tab_manual', 'My notes')}</span>}
      <input
        data-field="note-title"
        className="no-drag mr-8 bg-transparent text-lg font-semibold outline-none"
        value={title}
        disabled={!editable}
        placeholder={t('notes', 'title_placeholder', 'Note title')}
        onChange={(e) => {
          edited.current = true;
          setTitle(e.target.value);
        }}
      />
      <div className="no-drag min-h-0 flex-1 overflow-y-auto">
        <RichTextEditor
          value={content}
          editable={editable}
          onChange={(html) => {
            edited.current = true;
            setContent(html);
          }}
        />
      </div>
      {!isAutomatic(note) && (
        <button type="button" data-action="note-improve" aria-label={t('notes', 'improve_with_ai', 'Improve with AI')} onClick={() => setChatOpen((o) => !o)} className="no-drag absolute bottom-3 right-3 flex h-10 w-10 items-center justify-center rounded-full bg-[var(--button-pill-active-bg)] text-[var(--button-pill-active-fg)]">
          <Sparkles size={18} />
        </button>
      )}
      {chatOpen && (
        <NoteChat
          content={content}
          onClose={() => setChatOpen(false)}
          onApply={async (html) => {
            const saved = await NotesManager.updateNote(note.id, { content: html });
            setNote(saved);
            setContent(html);
          }}
        />
      )}
    </div>
  );
}
