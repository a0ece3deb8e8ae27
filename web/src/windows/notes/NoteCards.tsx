// Cards, tiles and the status badge of the notes grid.

import { ExternalLink, FileText, MoreHorizontal, Star } from 'lucide-react';
import { useEffect, useRef, useState, type DragEvent } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { WindowsService } from '../../shell/services/windows';
import { cardDate, displayTitle, shortDate } from './format';
import { RichTextViewer } from './RichTextEditor';
import { isAutomatic, tagList, type Note } from './types';

export function StatusBadge({ status }: { status: string }) {
  const { t } = useI18n();
  const styles: Record<string, [string, string]> = {
    ready: ['bg-green-500/15 text-green-600', '✓ ' + t('notes', 'status_ready', 'Ready')],
    generating: ['bg-amber-500/15 text-amber-600', t('notes', 'status_generating', 'Generating')],
    error: ['bg-red-500/15 text-red-600', t('notes', 'status_error', 'Error')],
  };
  const [cls, label] = styles[status] ?? ['bg-gray-500/15', t('notes', 'status_unknown', 'Unknown')];
  return (
    <span data-status={status} className={`inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[10px] font-medium ${cls}`}>
      {status === 'generating' && <span className="inline-block h-2 w-2 animate-spin rounded-full border border-current border-t-transparent" />}
      {label}
    </span>
  );
}

export interface NoteItemActions {
  open: (note: Note) => void;
  toggleFavorite: (note: Note) => void;
  toggleArchived: (note: Note) => void;
  requestDelete: (note: Note) => void;
}

function detach(note: Note) {
  WindowsService.openDetachedNoteWindow({ noteId: note.id, title: note.title }).catch((error: unknown) =>
    log.error('Failed to open the note window', { error: String(error) }),
  );
}

function onDragStart(event: DragEvent, note: Note) {
  event.dataTransfer.setData('text/plain', note.id);
  event.dataTransfer.effectAllowed = 'move';
}

function MoreMenu({ note, actions, withDetach }: { note: Note; actions: NoteItemActions; withDetach?: boolean }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  const item = (label: string, action: () => void, name: string) => (
    <button
      type="button"
      data-action={name}
      className="block w-full rounded px-2 py-1 text-left text-xs hover:bg-[var(--button-pill-bg)]"
      onClick={() => {
        setOpen(false);
        action();
      }}
    >
      {label}
    </button>
  );
  return (
    <div ref={ref} className="relative">
      <button type="button" data-action="note-more" aria-label={t('notes', 'more_actions', 'More actions')} title={t('notes', 'more_actions', 'More actions')} onClick={() => setOpen((o) => !o)} className="rounded px-1 text-sm">
        <MoreHorizontal size={14} />
      </button>
      {open && (
        <div className="absolute bottom-6 right-0 z-20 w-44 rounded-lg border border-[var(--theme-border)] bg-[var(--theme-bg)] p-1 shadow-lg">
          {item(note.favorite ? t('notes', 'unfavorite', 'Remove from favorites') : t('notes', 'favorite', 'Add to favorites'), () => actions.toggleFavorite(note), 'note-favorite')}
          {withDetach && item(t('notes', 'detach_tooltip', 'Open in a separate window'), () => detach(note), 'note-detach')}
          {item(note.archived ? t('notes', 'unarchive', 'Unarchive') : t('notes', 'archive', 'Archive'), () => actions.toggleArchived(note), 'note-archive')}
          {item(t('notes', 'delete', 'Delete'), () => actions.requestDelete(note), 'note-delete')}
        </div>
      )}
    </div>
  );
}

const isButton = (target: EventTarget) => (target as HTMLElement).closest?.('button, input, a') != null;

export function NoteCard({ note, actions }: { note: Note; actions: NoteItemActions }) {
  const { t } = useI18n();
  const tags = tagList(note.tags);
  const generating = isAutomatic(note) && note.status === 'generating';
  const preview = note.content || note.transcript || '';
  return (
    <article
      data-note-id={note.id}
      draggable
      onDragStart={(e) => onDragStart(e, note)}
      onClick={(e) => !isButton(e.target) && actions.open(note)}
      className="flex h-[250px] cursor-pointer flex-col rounded-xl border border-[var(--theme-border)] bg-[var(--button-pill-bg)] p-3"
    >
      <header className="flex items-start gap-1">
        <h3 className="line-clamp-2 flex-1 text-sm font-semibold">{displayTitle(note.title)}</h3>
        {note.favorite && <Star size={14} className="fill-current text-amber-500" />}
        {isAutomatic(note) && note.status !== 'ready' && <StatusBadge status={note.status} />}
      </header>
      <div className="relative mt-2 flex-1 overflow-hidden text-xs [mask-image:linear-gradient(to_bottom,black_calc(100%-1.5rem),transparent)]">
        {generating ? (
          <div className="flex flex-col gap-2">
            <span>{t('notes', 'generating_note', 'Generating your note...')}</span>
            {[0, 1, 2].map((i) => (
              <span key={i} className="h-2 animate-pulse rounded bg-[var(--theme-border)]" />
            ))}
          </div>
        ) : preview ? (
          <RichTextViewer html={preview} />
        ) : (
          <span className="text-[var(--theme-text-muted)]">{t('notes', 'no_preview', 'No preview available')}</span>
        )}
      </div>
      <footer className="mt-2 flex items-center gap-2 text-[10px] text-[var(--theme-text-secondary)]">
        <span>{cardDate(note.createdAt)}</span>
        {!isAutomatic(note) && tags.length > 0 && (
          <span className="truncate">
            {tags.slice(0, 2).map((tag) => '#' + tag).join(' ')}
            {tags.length > 2 && ' +' + (tags.length - 2)}
          </span>
        )}
        <span className="flex-1" />
        <button type="button" data-action="note-detach" title={t('notes', 'detach_tooltip', 'Open in a separate window')} aria-label={t('notes', 'detach_tooltip', 'Open in a separate window')} onClick={() => detach(note)}>
          <ExternalLink size={14} />
        </button>
        <MoreMenu note={note} actions={actions} />
      </footer>
    </article>
  );
}

export function NoteTile({ note, actions }: { note: Note; actions: NoteItemActions }) {
  return (
    <div
      data-note-id={note.id}
      draggable
      onDragStart={(e) => onDragStart(e, note)}
      onClick={(e) => !isButton(e.target) && actions.open(note)}
      className="relative flex cursor-pointer flex-col items-center gap-1 rounded-lg p-2 text-center text-[11px]"
    >
      <span className="relative text-2xl">
        <FileText size={28} />
        {note.favorite && <Star size={10} className="absolute -right-2 -top-1 fill-current text-amber-500" />}
        {isAutomatic(note) && note.status === 'generating' && <span className="absolute -left-2 top-0 inline-block h-2 w-2 animate-spin rounded-full border border-amber-500 border-t-transparent" />}
        {isAutomatic(note) && note.status === 'error' && <span className="absolute -left-2 top-0 inline-block h-2 w-2 rounded-full bg-red-500" />}
      </span>
      <span className="line-clamp-2">{displayTitle(note.title)}</span>
      <span className="text-[10px] text-[var(--theme-text-secondary)]">{shortDate(note.createdAt)}</span>
      <div className="absolute right-1 top-1">
        <MoreMenu note={note} actions={actions} withDetach />
      </div>
    </div>
  );
}
