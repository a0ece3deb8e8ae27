// The Notes window ("#/notes"): sidebar of selections, folders and tags, and
// the notes panel in list, detail (the note editor) or create mode.

import { MoreHorizontal, Plus, Search } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { ResizeHandle } from '../../components/ResizeHandle';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { WindowsService } from '../../shell/services/windows';
import { useToast } from '../../shell/toast/toastContext';
import { tagsInUse } from './derivedList';
import { MarkdownImporter, isValidMarkdownFile } from './markdownImporter';
import { NoteCard, NoteTile, type NoteItemActions } from './NoteCards';
import { NoteEditor } from './NoteEditor';
import { RichTextEditor } from './RichTextEditor';
import { generateTagColor } from '../../shell/services/tags';
import { isAutomatic, type Folder, type Note } from './types';
import { useNotesData, type NotesData } from './useNotesData';

export const VIEW_MODE_KEY = 'vorn.notes.viewMode.v3';
export const FOCUS_SEARCH_EVENT = 'notes:focus-search';
export const PAGE_SIZE = 30;
export const NEAR_BOTTOM_PX = 400;

type ViewMode = 'tiles' | 'cards';
type Selection = 'all' | 'auto' | 'manual' | 'favorites' | 'archived';
type PanelMode = 'list' | 'detail' | 'create';

export function readViewMode(): ViewMode {
  try {
    return localStorage.getItem(VIEW_MODE_KEY) === 'tiles' ? 'tiles' : 'cards';
  } catch {
    return 'cards';
  }
}

/** One more page of the grid, never past the list. */
export const nextCount = (count: number, total: number) => Math.min(total, count + PAGE_SIZE);

const inEditable = (target: EventTarget | null) => {
  const el = target as HTMLElement | null;
  if (!el) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable || el.closest?.('[contenteditable="true"]') != null;
};

function selectionOf(data: NotesData): Selection | null {
  const { filters } = data;
  if (filters.folderId !== null) return null;
  if (filters.view !== 'all') return filters.view;
  return filters.tab;
}

function SidebarButton({ active, onClick, label, title }: { active: boolean; onClick: () => void; label: string; title?: string | undefined }) {
  return (
    <button
      type="button"
      title={title}
      aria-pressed={active}
      onClick={onClick}
      className={`flex w-full items-center justify-between rounded-lg px-2 py-1 text-left text-sm ${active ? 'bg-[var(--button-pill-active-bg)] text-[var(--button-pill-active-fg)]' : 'hover:bg-[var(--button-pill-bg)]'}`}
    >
      <span className="truncate">{label}</span>
    </button>
  );
}

function FolderRow({ folder, active, data, onSelect }: { folder: Folder; active: boolean; data: NotesData; onSelect: () => void }) {
  const { t } = useI18n();
  const [menu, setMenu] = useState(false);
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(folder.name);
  const [dragDepth, setDragDepth] = useState(0);
  const finish = (commit: boolean) => {
    setEditing(false);
    const trimmed = name.trim();
    if (commit && trimmed && trimmed !== folder.name) void data.renameFolder(folder.id, trimmed);
    else setName(folder.name);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragDepth(0);
    const id = e.dataTransfer.getData('text/plain');
    if (id) void data.moveNoteToFolder(id, folder.id);
  };
  return (
    <div
      data-folder-id={folder.id}
      data-drop-active={dragDepth > 0 ? 'true' : undefined}
      onDragEnter={(e) => {
        e.preventDefault();
        setDragDepth((d) => d + 1);
      }}
      onDragLeave={() => setDragDepth((d) => Math.max(0, d - 1))}
      onDragOver={(e) => {
        e.preventDefault();
        e.dataTransfer.dropEffect = 'move';
      }}
      onDrop={onDrop}
      className={`group relative flex items-center rounded-lg ${dragDepth > 0 ? 'ring-2 ring-[var(--theme-accent,#3b82f6)]' : ''}`}
    >
      {editing ? (
        <input
          autoFocus
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={() => finish(true)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') finish(true);
            if (e.key === 'Escape') finish(false);
          }}
          className="w-full rounded bg-transparent px-2 py-1 text-sm outline outline-1"
        />
      ) : (
        <SidebarButton active={active} onClick={onSelect} label={folder.name} />
      )}
      <button type="button" aria-label={t('notes', 'more_actions', 'More actions')} onClick={() => setMenu((m) => !m)} className="px-1 text-xs opacity-60">
        <MoreHorizontal size={14} />
      </button>
      {menu && (
        <div className="absolute right-0 top-7 z-20 w-32 rounded-lg border border-[var(--theme-border)] bg-[var(--theme-bg)] p-1 shadow-lg">
          <button type="button" className="block w-full px-2 py-1 text-left text-xs" onClick={() => { setMenu(false); setEditing(true); }}>
            {t('notes', 'rename_folder', 'Rename')}
          </button>
          <button type="button" className="block w-full px-2 py-1 text-left text-xs" onClick={() => {
            setMenu(false);
            if (data.filters.folderId === folder.id) data.setFilters({ folderId: null });
            void data.deleteFolder(folder.id);
          }}>
            {t('notes', 'delete_folder', 'Delete')}
          </button>
        </div>
      )}
    </div>
  );
}

function Sidebar({ data, onSelect }: { data: NotesData; onSelect: () => void }) {
  const { t } = useI18n();
  const selection = selectionOf(data);
  const [creating, setCreating] = useState(false);
  const [folderName, setFolderName] = useState('');
  const used = useMemo(() => tagsInUse(data.notes, data.tags, generateTagColor), [data.notes, data.tags]);
  const select = (s: Selection) => {
    if (s === 'auto' || s === 'manual') data.setFilters({ tab: s, view: 'all', folderId: null });
    else if (s === 'favorites' || s === 'archived') data.setFilters({ view: s, tab: 'all', folderId: null });
    else data.setFilters({ tab: 'all', view: 'all', folderId: null });
    onSelect();
  };
  const endCreate = (commit: boolean) => {
    const name = folderName.trim();
    setCreating(false);
    setFolderName('');
    if (commit && name) void data.createFolder(name);
  };
  const entries: Array<[Selection, string, string, string?]> = [
    ['all', 'sidebar_all_notes', 'All notes'],
    ['auto', 'tab_automatic', 'From Listen', t('notes', 'from_listen_hint', 'Notes generated after each Listen session')],
    ['manual', 'tab_manual', 'My notes'],
    ['favorites', 'sidebar_favorites', 'Favorites'],
    ['archived', 'sidebar_archived', 'Archived'],
  ];
  return (
    <nav className="flex w-52 shrink-0 flex-col gap-1 overflow-y-auto border-r border-[var(--theme-border)] p-3">
      {entries.map(([s, key, fallback, tip]) => (
        <SidebarButton key={s} active={selection === s} onClick={() => select(s)} label={t('notes', key, fallback)} title={tip} />
      ))}
      <hr className="my-2 border-[var(--theme-border)]" />
      <div className="flex items-center justify-between text-xs font-semibold uppercase opacity-70">
        <span>{t('notes', 'sidebar_folders', 'Folders')}</span>
        <button type="button" data-action="notes-new-folder" title={t('notes', 'new_folder', 'New folder')} aria-label={t('notes', 'new_folder', 'New folder')} onClick={() => setCreating(true)}>
          <Plus size={14} />
        </button>
      </div>
      {creating && (
        <input
          autoFocus
          data-field="folder-name"
          placeholder={t('notes', 'new_folder_placeholder', 'Folder name...')}
          value={folderName}
          onChange={(e) => setFolderName(e.target.value)}
          onBlur={() => endCreate(true)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') endCreate(true);
            if (e.key === 'Escape') endCreate(false);
          }}
          className="rounded bg-transparent px-2 py-1 text-sm outline outline-1"
        />
      )}
      {data.folders.map((folder) => (
        <FolderRow key={folder.id} folder={folder} data={data} active={data.filters.folderId === folder.id} onSelect={() => { data.setFilters({ folderId: folder.id }); onSelect(); }} />
      ))}
      <hr className="my-2 border-[var(--theme-border)]" />
      <div className="text-xs font-semibold uppercase opacity-70">{t('notes', 'sidebar_tags', 'Tags')}</div>
      {used.length === 0 && <p className="text-xs opacity-60">{t('notes', 'no_tags', 'No tags yet')}</p>}
      {used.map((tag) => (
        <button
          key={tag.id}
          type="button"
          aria-pressed={data.filters.tag?.toLowerCase() === tag.name.toLowerCase()}
          onClick={() => data.setFilters({ tag: data.filters.tag?.toLowerCase() === tag.name.toLowerCase() ? null : tag.name })}
          className="flex items-center gap-2 rounded px-2 py-0.5 text-left text-sm hover:bg-[var(--button-pill-bg)]"
        >
          <span className="inline-block h-2 w-2 rounded-full" style={{ background: tag.color }} />
          <span className="flex-1 truncate">{tag.name}</span>
          <span className="text-xs opacity-60">{tag.count}</span>
        </button>
      ))}
    </nav>
  );
}

function FiltersBar({ data, viewMode, setViewMode }: { data: NotesData; viewMode: ViewMode; setViewMode: (m: ViewMode) => void }) {
  const { t } = useI18n();
  const { filters, setFilters } = data;
  const [searchOpen, setSearchOpen] = useState(false);
  const [menu, setMenu] = useState<'filter' | 'sort' | null>(null);
  const [newTag, setNewTag] = useState('');
  const searchRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const open = () => {
      setSearchOpen(true);
      setTimeout(() => searchRef.current?.focus(), 0);
    };
    window.addEventListener(FOCUS_SEARCH_EVENT, open);
    return () => window.removeEventListener(FOCUS_SEARCH_EVENT, open);
  }, []);

  const statusLabels: Record<string, string> = {
    all: t('notes', 'all_statuses', 'All statuses'),
    ready: t('notes', 'status_ready', 'Ready'),
    generating: t('notes', 'status_generating', 'Generating'),
    error: t('notes', 'status_error', 'Error'),
  };
  const active = [filters.q !== '', filters.tag !== null, filters.status !== 'all'].filter(Boolean).length;
  const filterLabel =
    active > 1
      ? t('notes', 'filters_active', '{count} filters').replace('{count}', String(active))
      : (filters.tag ?? (filters.status !== 'all' ? statusLabels[filters.status] : t('notes', 'filter_button', 'Filter')));
  const addTag = () => {
    const name = newTag.trim();
    if (name) data.createTag(name);
    setNewTag('');
  };
  const pill = 'rounded-full border border-[var(--theme-border)] px-3 py-1 text-xs';
  return (
    <div className="flex flex-wrap items-center gap-2">
      <div className={`${pill} flex items-center gap-1`} style={{ width: searchOpen ? 256 : undefined }}>
        <button type="button" data-action="notes-search" aria-label={t('notes', 'search_button', 'Search')} onClick={() => {
          setSearchOpen((o) => !o);
          if (!searchOpen) setTimeout(() => searchRef.current?.focus(), 0);
        }}>
          <Search size={12} />
        </button>
        {searchOpen && (
          <input
            ref={searchRef}
            data-field="notes-search"
            value={filters.q}
            placeholder={t('notes', 'search_placeholder', 'Search notes...')}
            onChange={(e) => setFilters({ q: e.target.value })}
            onBlur={() => filters.q === '' && setSearchOpen(false)}
            className="flex-1 bg-transparent outline-none"
          />
        )}
      </div>
      <div className="relative">
        <button type="button" className={pill} onClick={() => setMenu(menu === 'filter' ? null : 'filter')}>{filterLabel}</button>
        {menu === 'filter' && (
          <div className="absolute z-20 mt-1 w-56 rounded-lg border border-[var(--theme-border)] bg-[var(--theme-bg)] p-2 text-xs shadow-lg">
            <div className="mb-1 font-semibold">{t('notes', 'status_filter', 'Status')}</div>
            {(['all', 'ready', 'generating', 'error'] as const).map((s) => (
              <button key={s} type="button" aria-pressed={filters.status === s} className="block w-full px-1 py-0.5 text-left" onClick={() => setFilters({ status: s })}>
                {statusLabels[s]}
              </button>
            ))}
            <div className="mb-1 mt-2 font-semibold">{t('notes', 'tags_label', 'Tags')}</div>
            {data.tags.length === 0 && <p className="opacity-60">{t('notes', 'no_tags', 'No tags yet')}</p>}
            {data.tags.map((tag) => (
              <div key={tag.id} className="flex items-center gap-1">
                <button type="button" aria-pressed={filters.tag === tag.name} className="flex-1 px-1 py-0.5 text-left" onClick={() => setFilters({ tag: filters.tag === tag.name ? null : tag.name })}>
                  <span className="mr-1 inline-block h-2 w-2 rounded-full" style={{ background: tag.color }} />
                  {tag.name}
                </button>
                <button type="button" aria-label={t('notes', 'delete_tag', 'Delete tag')} onClick={() => {
                  data.deleteTag(tag.id);
                  if (filters.tag === tag.name) setFilters({ tag: null });
                }}>
                  ×
                </button>
              </div>
            ))}
            <div className="mt-2 flex gap-1">
              <input value={newTag} placeholder={t('notes', 'new_tag_placeholder', 'New tag...')} onChange={(e) => setNewTag(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && addTag()} className="flex-1 rounded border border-[var(--theme-border)] bg-transparent px-1" />
              <button type="button" aria-label={t('notes', 'add_tag', 'Add tag')} onClick={addTag}>+</button>
            </div>
          </div>
        )}
      </div>
      {active > 0 && (
        <button type="button" className={pill} onClick={() => {
          setFilters({ q: '', tag: null, status: 'all' });
          setSearchOpen(false);
        }}>
          {t('notes', 'clear_filters', 'Clear')}
        </button>
      )}
      <div className="relative">
        <button type="button" className={pill} onClick={() => setMenu(menu === 'sort' ? null : 'sort')}>{t('notes', 'sort_button', 'Sort')}</button>
        {menu === 'sort' && (
          <div className="absolute z-20 mt-1 w-40 rounded-lg border border-[var(--theme-border)] bg-[var(--theme-bg)] p-2 text-xs shadow-lg">
            {([['date', 'sort_by_date', 'Date'], ['title', 'sort_by_title', 'Title'], ['modified', 'sort_by_modified', 'Modified']] as const).map(([key, label, fallback]) => (
              <button key={key} type="button" aria-pressed={filters.sortBy === key} className="block w-full px-1 py-0.5 text-left" onClick={() => setFilters({ sortBy: key })}>
                {t('notes', label, fallback)}
              </button>
            ))}
            <button type="button" className="mt-1 block w-full px-1 py-0.5 text-left" onClick={() => setFilters({ order: filters.order === 'asc' ? 'desc' : 'asc' })}>
              {filters.order === 'asc' ? t('notes', 'order_asc', 'Ascending') : t('notes', 'order_desc', 'Descending')}
            </button>
          </div>
        )}
      </div>
      <span className="flex-1" />
      <button type="button" aria-pressed={viewMode === 'tiles'} className={pill} onClick={() => setViewMode('tiles')}>{t('notes', 'view_tiles', 'Tiles')}</button>
      <button type="button" aria-pressed={viewMode === 'cards'} className={pill} onClick={() => setViewMode('cards')}>{t('notes', 'view_cards', 'Cards')}</button>
    </div>
  );
}

function NotesGrid({ data, viewMode, actions, onCreate }: { data: NotesData; viewMode: ViewMode; actions: NoteItemActions; onCreate: () => void }) {
  const { t } = useI18n();
  const list = data.filteredNotes;
  const [count, setCount] = useState(PAGE_SIZE);
  const scroller = useRef<HTMLDivElement>(null);
  useEffect(() => setCount(PAGE_SIZE), [list]);
  // Fill the visible area: while the shown notes do not reach the bottom, add a page.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || count >= list.length) return;
    if (el.scrollHeight <= el.clientHeight) setCount((c) => nextCount(c, list.length));
  }, [count, list]);
  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    if (el.scrollHeight - el.scrollTop - el.clientHeight <= NEAR_BOTTOM_PX) setCount((c) => nextCount(c, list.length));
  };

  if (list.length === 0) {
    const { filters } = data;
    let body;
    if (data.isLoading && data.notes.length === 0) body = <p>{t('notes', 'loading', 'Loading notes...')}</p>;
    else if (data.loadError && data.notes.length === 0)
      body = (
        <>
          <p className="font-semibold">{t('notes', 'loading_error', 'Unable to load notes')}</p>
          <p className="text-xs">{data.loadError}</p>
          <button type="button" className="rounded-full border px-3 py-1 text-xs" onClick={() => void data.refetch()}>{t('notes', 'retry_loading', 'Retry')}</button>
        </>
      );
    else if (filters.q !== '' || filters.tag !== null || filters.status !== 'all')
      body = (
        <>
          <p className="font-semibold">{t('notes', 'no_filtered_notes', 'No notes match these filters')}</p>
          <p className="text-xs">{t('notes', 'no_filtered_notes_help', 'Try another search, tag or status filter.')}</p>
        </>
      );
    else if (filters.folderId === null && filters.view === 'favorites')
      body = (
        <>
          <p className="font-semibold">{t('notes', 'no_favorites', 'No favorites yet')}</p>
          <p className="text-xs">{t('notes', 'no_favorites_help', "Open a note's ⋯ menu and choose Add to favorites.")}</p>
        </>
      );
    else if (filters.folderId === null && filters.view === 'archived')
      body = (
        <>
          <p className="font-semibold">{t('notes', 'no_archived', 'No archived notes')}</p>
          <p className="text-xs">{t('notes', 'no_archived_help', 'Notes you archive leave your lists and wait here. You can bring them back anytime.')}</p>
        </>
      );
    else if (filters.folderId === null && filters.tab === 'manual')
      body = (
        <>
          <p className="font-semibold">{t('notes', 'manual_empty_state', 'No notes of your own yet')}</p>
          <p className="text-xs">{t('notes', 'manual_empty_help', 'Write a note yourself, or import notes you already have.')}</p>
          <button type="button" className="rounded-full border px-3 py-1 text-xs" onClick={onCreate}>{t('notes', 'create_note', 'Create note')}</button>
        </>
      );
    else
      body = (
        <>
          <p className="font-semibold">{t('notes', 'auto_empty_state', 'No notes from Listen yet')}</p>
          <p className="text-xs">{t('notes', 'auto_empty_help', 'A note is written for you at the end of each Listen session: the summary, the questions and the answers.')}</p>
          <button type="button" className="rounded-full border px-3 py-1 text-xs" onClick={() => void WindowsService.openListenWindow().catch(() => {})}>
            {t('notes', 'open_listen', 'Open Listen')}
          </button>
        </>
      );
    return <div data-empty-state className="flex flex-1 flex-col items-center justify-center gap-2 text-center text-sm">{body}</div>;
  }

  const shown = list.slice(0, count);
  return (
    <div ref={scroller} onScroll={onScroll} data-shown-count={shown.length} className="min-h-0 flex-1 overflow-y-auto">
      <div className={viewMode === 'cards' ? 'grid grid-cols-3 gap-3' : 'grid grid-cols-[repeat(auto-fill,minmax(88px,1fr))] gap-2'}>
        {shown.map((note) =>
          viewMode === 'cards' ? <NoteCard key={note.id} note={note} actions={actions} /> : <NoteTile key={note.id} note={note} actions={actions} />,
        )}
      </div>
    </div>
  );
}

function CreateView({ data, onDone }: { data: NotesData; onDone: () => void }) {
  const { t } = useI18n();
  const toast = useToast();
  const [title, setTitle] = useState('');
  const [content, setContent] = useState('');
  const [chosen, setChosen] = useState<string[]>([]);
  const [tagText, setTagText] = useState('');
  const [saving, setSaving] = useState(false);
  const has = (name: string) => chosen.some((c) => c.toLowerCase() === name.toLowerCase());
  const toggle = (name: string) => setChosen((list) => (has(name) ? list.filter((c) => c.toLowerCase() !== name.toLowerCase()) : [...list, name]));
  const addTag = () => {
    const name = tagText.trim();
    setTagText('');
    if (!name) return;
    const record = data.tags.find((r) => r.name.toLowerCase() === name.toLowerCase());
    const spelled = record ? record.name : data.createTag(name).name;
    if (!has(spelled)) setChosen((list) => [...list, spelled]);
  };
  const save = async () => {
    if (!title.trim()) {
      toast.error(t('notes', 'title_required_error', 'Title is required'));
      return;
    }
    setSaving(true);
    try {
      const body = content.trim();
      await data.createManualNote(title.trim(), body, chosen);
      chosen.forEach((name) => data.incrementTagUsage(name));
      trackEvent('notes.created_manual', { hasTags: chosen.length > 0, bodyLength: body.length });
      await data.refetch();
      toast.success(t('notes', 'note_created_success', 'Note created successfully'));
      onDone();
    } catch (error) {
      toast.error((error instanceof Error ? error.message : String(error ?? '')) || t('notes', 'note_create_error', 'Error creating note'));
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto">
      <h2 className="text-base font-semibold">{t('notes', 'new_manual_note', 'New note')}</h2>
      <label className="text-xs font-medium">
        {t('notes', 'title_required', 'Title *')}
        <input data-field="note-title" value={title} placeholder={t('notes', 'title_placeholder', 'Note title')} onChange={(e) => setTitle(e.target.value)} className="mt-1 w-full rounded-lg border border-[var(--theme-border)] bg-transparent px-2 py-1 text-sm" />
      </label>
      <div className="flex flex-wrap gap-1 text-xs">
        {chosen.map((name) => (
          <button key={'c-' + name} type="button" className="rounded-full bg-[var(--button-pill-active-bg)] px-2 text-[var(--button-pill-active-fg)]" onClick={() => toggle(name)} aria-label={t('notes', 'remove_tag', 'Remove tag')}>
            #{name} ×
          </button>
        ))}
        {data.tags.map((tag) => (
          <button key={tag.id} type="button" aria-pressed={has(tag.name)} className="rounded-full border border-[var(--theme-border)] px-2" onClick={() => toggle(tag.name)}>
            {tag.name}
          </button>
        ))}
      </div>
      <div className="flex gap-1">
        <input value={tagText} placeholder={t('notes', 'tags_placeholder', 'Add tags...')} onChange={(e) => setTagText(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && addTag()} className="flex-1 rounded-lg border border-[var(--theme-border)] bg-transparent px-2 py-1 text-sm" />
        <button type="button" onClick={addTag} aria-label={t('notes', 'add_tag', 'Add tag')} className="rounded-lg border px-2">+</button>
      </div>
      <RichTextEditor value={content} onChange={setContent} />
      <div className="flex justify-end gap-2">
        <button type="button" onClick={onDone} className="rounded-full border px-3 py-1 text-sm">{t('notes', 'cancel', 'Cancel')}</button>
        <button type="button" data-action="notes-save" disabled={saving} onClick={() => void save()} className="rounded-full bg-[var(--button-pill-active-bg)] px-3 py-1 text-sm text-[var(--button-pill-active-fg)]">
          {saving ? t('notes', 'creating', 'Creating...') : t('notes', 'create_note', 'Create note')}
        </button>
      </div>
    </div>
  );
}

function ImportDialog({ onClose, onImported }: { onClose: () => void; onImported: () => void }) {
  const { t } = useI18n();
  const toast = useToast();
  const [files, setFiles] = useState<File[]>([]);
  const [running, setRunning] = useState(false);
  const choose = (list: FileList | null) => {
    const all = [...(list ?? [])];
    const valid = all.filter(isValidMarkdownFile);
    const ignored = all.length - valid.length;
    if (ignored > 0) toast.warning(t('import', 'invalid_files_ignored', '{count} file(s) ignored - unsupported format').replace('{count}', String(ignored)));
    setFiles(valid);
  };
  const run = async () => {
    setRunning(true);
    try {
      await MarkdownImporter.importMultipleMarkdownFiles(files);
    } finally {
      setRunning(false);
      onClose();
      onImported();
    }
  };
  return (
    <div role="dialog" aria-modal="true" className="absolute inset-0 z-30 flex items-center justify-center bg-black/40">
      <div className="w-96 rounded-2xl bg-[var(--theme-bg)] p-4 text-sm shadow-xl">
        <h2 className="mb-2 font-semibold">{t('import', 'import_notes', 'Import notes')}</h2>
        <div
          onDragOver={(e) => e.preventDefault()}
          onDrop={(e) => {
            e.preventDefault();
            choose(e.dataTransfer.files);
          }}
          className="flex flex-col items-center gap-2 rounded-xl border border-dashed border-[var(--theme-border)] p-4"
        >
          <label className="cursor-pointer rounded-full border px-3 py-1 text-xs">
            {t('import', 'choose_files', 'Choose files')}
            <input data-field="notes-import-files" type="file" accept=".md" multiple className="hidden" onChange={(e) => choose(e.target.files)} />
          </label>
          <p className="text-xs opacity-70">{t('import', 'note_import_type_extension', 'Extension file accepted: .md , .mdx , .markdown')}</p>
        </div>
        <div className="mt-2 flex flex-wrap gap-1">
          {files.map((file, i) => (
            <span key={file.name + i} className="rounded-full border px-2 text-xs">
              {file.name}
              <button type="button" aria-label={t('notes', 'remove_tag', 'Remove')} onClick={() => setFiles((l) => l.filter((_, j) => j !== i))}> ×</button>
            </span>
          ))}
        </div>
        <div className="mt-3 flex justify-end gap-2">
          <button type="button" onClick={onClose} className="rounded-full border px-3 py-1">{t('notes', 'cancel', 'Cancel')}</button>
          <button type="button" data-action="notes-import-confirm" disabled={files.length === 0 || running} onClick={() => void run()} className="rounded-full bg-[var(--button-pill-active-bg)] px-3 py-1 text-[var(--button-pill-active-fg)] disabled:opacity-50">
            {t('import', 'import', 'Import')} ({files.length})
          </button>
        </div>
      </div>
    </div>
  );
}

function DeleteDialog({ ids, onCancel, onConfirm }: { ids: string[]; onCancel: () => void; onConfirm: () => void }) {
  const { t } = useI18n();
  const bulk = ids.length > 1;
  // Escape cancels the dialog alone; the note behind it stays open.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      e.preventDefault();
      onCancel();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onCancel]);
  return (
    <div role="dialog" aria-modal="true" data-view="notes-delete-dialog" className="absolute inset-0 z-30 flex items-center justify-center bg-black/40">
      <div className="w-80 rounded-2xl border border-[var(--theme-border)] bg-[var(--theme-bg)] p-4 text-sm text-[var(--theme-text)] shadow-xl">
        <h2 className="font-semibold">
          {bulk ? t('notes', 'delete_confirm_title_bulk', 'Delete {n} notes?').replace('{n}', String(ids.length)) : t('notes', 'delete_confirm_title', 'Delete Note?')}
        </h2>
        <p className="mt-1 text-xs">
          {bulk
            ? t('notes', 'delete_confirm_message_bulk', 'These notes will be permanently deleted. This action cannot be undone.')
            : t('notes', 'delete_confirm_message', 'This note will be permanently deleted. This action cannot be undone.')}
        </p>
        <div className="mt-3 flex justify-end gap-2">
          <button type="button" data-action="notes-delete-cancel" onClick={onCancel} className="rounded-full border px-3 py-1">{t('notes', 'cancel', 'Cancel')}</button>
          <button type="button" data-action="notes-delete-confirm" onClick={onConfirm} className="rounded-full bg-red-600 px-3 py-1 text-white">{t('notes', 'delete_confirm', 'Delete')}</button>
        </div>
      </div>
    </div>
  );
}

export function NotesWindow() {
  const { t } = useI18n();
  const toast = useToast();
  const [mode, setMode] = useState<PanelMode>('list');
  const [openId, setOpenId] = useState<string | null>(null);
  const [viewMode, setViewModeState] = useState<ViewMode>(readViewMode);
  const [importing, setImporting] = useState(false);
  const [confirmIds, setConfirmIds] = useState<string[] | null>(null);
  const deleting = useRef<string | null>(null);
  const refetchRef = useRef<() => Promise<void>>(async () => {});

  const data = useNotesData({
    onCreated: (note) => {
      void refetchRef.current();
      if (isAutomatic(note)) toast.success(t('toasts', 'note_generated', 'Note generated'));
    },
    onUpdated: (note) => {
      if (note.status === 'error') toast.error(t('notes', 'generation_error', 'Generation error'));
    },
  });
  refetchRef.current = data.refetch;

  const setViewMode = (m: ViewMode) => {
    setViewModeState(m);
    try {
      localStorage.setItem(VIEW_MODE_KEY, m);
    } catch {
      // Not kept; the choice holds until the window reloads.
    }
  };

  const toList = useCallback(() => {
    setMode('list');
    setOpenId(null);
  }, []);

  const requestDelete = (note: Note) => {
    if (deleting.current !== null || confirmIds?.includes(note.id)) return;
    setConfirmIds([note.id]);
  };
  const confirmDelete = async () => {
    const ids = confirmIds ?? [];
    setConfirmIds(null);
    if (openId !== null && ids.includes(openId)) toList();
    for (const id of ids) {
      deleting.current = id;
      try {
        await data.deleteNote(id);
        trackEvent('notes.deleted');
      } catch (error) {
        log.error('Failed to delete a note', { error: String(error) });
        toast.error(t('notes', 'error_deleting', 'Error deleting note'));
      } finally {
        deleting.current = null;
      }
    }
  };

  const actions: NoteItemActions = {
    open: (note) => {
      setOpenId(note.id);
      setMode('detail');
    },
    toggleFavorite: (note) => void data.updateNote(note.id, { favorite: !note.favorite }).then(() => data.refetch(), () => data.refetch()),
    toggleArchived: (note) => void data.updateNote(note.id, { archived: !note.archived }).then(() => data.refetch(), () => data.refetch()),
    requestDelete,
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      if (mode === 'detail') {
        if (e.key === 'Escape') toList();
        return;
      }
      if (mode !== 'list' || inEditable(e.target)) return;
      if (e.key === '/' || ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 'k')) {
        e.preventDefault();
        window.dispatchEvent(new Event(FOCUS_SEARCH_EVENT));
      } else if (e.key === 'n' || e.key === 'N') {
        e.preventDefault();
        setMode('create');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [mode, toList]);

  const selection = selectionOf(data);
  const folder = data.folders.find((f) => f.id === data.filters.folderId);
  const heading = folder
    ? folder.name
    : {
        all: t('notes', 'sidebar_all_notes', 'All notes'),
        auto: t('notes', 'tab_automatic', 'From Listen'),
        manual: t('notes', 'tab_manual', 'My notes'),
        favorites: t('notes', 'sidebar_favorites', 'Favorites'),
        archived: t('notes', 'sidebar_archived', 'Archived'),
      }[selection ?? 'all'];
  const count = data.filteredNotes.length;
  const openNote = openId !== null ? data.getById(openId) : null;

  return (
    <div data-view="notes" className="glass-card relative flex h-full w-full overflow-hidden rounded-2xl text-[var(--theme-text)]">
      <Sidebar data={data} onSelect={toList} />
      <main className="flex min-w-0 flex-1 flex-col gap-3 p-4">
        {mode === 'list' && (
          <>
            <header className="flex items-center gap-2">
              <h1 className="text-lg font-semibold">{heading}</h1>
              <span data-note-count={count} className="text-xs opacity-70">
                {count} {count === 1 ? t('notes', 'note_count_singular', 'note') : t('notes', 'note_count_plural', 'notes')}
              </span>
              <span className="flex-1" />
              <button type="button" data-action="notes-create" onClick={() => setMode('create')} className="rounded-full bg-[var(--button-pill-active-bg)] px-3 py-1 text-xs text-[var(--button-pill-active-fg)]">
                {t('notes', 'create_note', 'Create note')}
              </button>
              <button type="button" data-action="notes-import" onClick={() => setImporting(true)} className="rounded-full border border-[var(--theme-border)] px-3 py-1 text-xs">
                {t('import', 'import_notes', 'Import notes')}
              </button>
            </header>
            <FiltersBar data={data} viewMode={viewMode} setViewMode={setViewMode} />
            <NotesGrid data={data} viewMode={viewMode} actions={actions} onCreate={() => setMode('create')} />
          </>
        )}
        {mode === 'create' && <CreateView data={data} onDone={toList} />}
        {mode === 'detail' && openNote && <NoteEditor key={openNote.id} note={openNote} data={data} onBack={toList} onDelete={() => requestDelete(openNote)} />}
      </main>
      {importing && <ImportDialog onClose={() => setImporting(false)} onImported={() => void data.refetch()} />}
      {confirmIds && <DeleteDialog ids={confirmIds} onCancel={() => setConfirmIds(null)} onConfirm={() => void confirmDelete()} />}
      <ResizeHandle minWidth={760} maxWidth={1600} minHeight={480} maxHeight={1100} />
    </div>
  );
}
