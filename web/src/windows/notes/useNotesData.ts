// The Notes window's data: notes, folders and tag records, the filters and
// the derived list, kept current by the notes and folders events.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { log } from '../../shell/frontendLog';
import type { UnlistenFn } from '../../shell/services/notes';
import { deriveNotes } from './derivedList';
import { FoldersService, NotesManager, NotesService } from '../../shell/services/notes';
import { TagsService } from '../../shell/services/tags';
import { DEFAULT_FILTERS, type Folder, type Note, type NoteFields, type NotesFilters, type TagRecord } from './types';

export interface NotesDataOptions {
  /** Called for each "notes:created" event, after the note joined the list. */
  onCreated?: (note: Note) => void;
  /** Called for each "notes:updated" event. */
  onUpdated?: (note: Note) => void;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error ?? ''));

export function sortFolders(folders: Folder[]): Folder[] {
  return [...folders].sort((a, b) => a.name.localeCompare(b.name));
}

export function useNotesData(options: NotesDataOptions = {}) {
  const [notes, setNotes] = useState<Note[]>([]);
  const [tags, setTags] = useState<TagRecord[]>(() => TagsService.getAllTags());
  const [folders, setFolders] = useState<Folder[]>([]);
  const [isLoading, setIsLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [filters, setFiltersState] = useState<NotesFilters>(DEFAULT_FILTERS);
  const [pending, setPending] = useState<string[]>([]);
  const pendingRef = useRef<string[]>([]);
  const optionsRef = useRef(options);
  optionsRef.current = options;

  const setPendingIds = useCallback((ids: string[]) => {
    pendingRef.current = ids;
    setPending(ids);
  }, []);

  const refetch = useCallback(async () => {
    setIsLoading(true);
    setLoadError(null);
    try {
      const [fetched, tagRecords, fetchedFolders] = await Promise.all([
        NotesService.getNotes(),
        Promise.resolve().then(() => TagsService.getAllTags()),
        FoldersService.listFolders(),
      ]);
      const ids = new Set(fetched.map((n) => n.id));
      const stillPending = pendingRef.current.filter((id) => ids.has(id));
      if (stillPending.length !== pendingRef.current.length) setPendingIds(stillPending);
      const hidden = new Set(stillPending);
      setNotes(fetched.filter((n) => !hidden.has(n.id)));
      setTags(tagRecords);
      setFolders(fetchedFolders);
    } catch (error) {
      setLoadError(errorText(error) || 'Unable to load notes');
    } finally {
      setIsLoading(false);
    }
  }, [setPendingIds]);

  useEffect(() => {
    void refetch();
  }, [refetch]);

  useEffect(() => {
    let disposed = false;
    const stops: UnlistenFn[] = [];
    const add = (p: Promise<UnlistenFn>) =>
      p.then(
        (stop) => (disposed ? stop() : stops.push(stop)),
        (error: unknown) => log.warn('Notes window goes on without live updates', { error: String(error) }),
      );
    add(
      NotesService.onNoteUpdated((note) => {
        setNotes((list) => {
          const at = list.findIndex((n) => n.id === note.id);
          if (at < 0) return [note, ...list];
          const next = [...list];
          next[at] = note;
          return next;
        });
        optionsRef.current.onUpdated?.(note);
      }),
    );
    add(
      NotesService.onNoteCreated((note) => {
        setNotes((list) => [note, ...list.filter((n) => n.id !== note.id)]);
        optionsRef.current.onCreated?.(note);
      }),
    );
    add(NotesService.onNoteDeleted((payload) => log.info('Note deleted elsewhere', { payload: JSON.stringify(payload) })));
    add(FoldersService.onFolderCreated((f) => setFolders((list) => sortFolders([...list.filter((x) => x.id !== f.id), f]))));
    add(FoldersService.onFolderUpdated((f) => setFolders((list) => sortFolders(list.map((x) => (x.id === f.id ? f : x))))));
    add(
      FoldersService.onFolderDeleted((payload) => {
        const id = typeof payload === 'string' ? payload : payload?.id;
        setFolders((list) => list.filter((x) => x.id !== id));
      }),
    );
    return () => {
      disposed = true;
      stops.forEach((stop) => stop());
    };
  }, []);

  const setFilters = useCallback((changes: Partial<NotesFilters>) => {
    setFiltersState((f) => ({ ...f, ...changes }));
  }, []);

  const visibleNotes = useMemo(() => {
    if (pending.length === 0) return notes;
    const hidden = new Set(pending);
    return notes.filter((n) => !hidden.has(n.id));
  }, [notes, pending]);

  const filteredNotes = useMemo(() => deriveNotes(visibleNotes, filters), [visibleNotes, filters]);

  const replaceNote = useCallback((note: Note) => {
    setNotes((list) => list.map((n) => (n.id === note.id ? note : n)));
    return note;
  }, []);

  const reloadTags = () => setTags(TagsService.getAllTags());

  const createManualNote = useCallback(async (title: string, content: string, tagNames: string[]) => {
    const note = await NotesManager.createManualNote(title, content, tagNames);
    return note;
  }, []);

  /** Saves a manual note from the editor; an emptied tag list clears the tags. */
  const updateManualNote = useCallback(
    async (id: string, fields: { title: string; content: string; tags: string[]; typeLabel?: string | null; createdAt?: number }) => {
      const changes: NoteFields = {
        title: fields.title.trim() || 'Untitled note',
        content: fields.content,
        tags: fields.tags.join(','),
      };
      if (fields.typeLabel !== undefined) changes.typeLabel = fields.typeLabel ?? '';
      if (fields.createdAt !== undefined) changes.createdAt = fields.createdAt;
      return replaceNote(await NotesManager.updateNote(id, changes));
    },
    [replaceNote],
  );

  const updateNote = useCallback(
    async (id: string, fields: NoteFields) => replaceNote(await NotesManager.updateNote(id, fields)),
    [replaceNote],
  );

  /** Hides the note at once and deletes it; a failure brings it back through a reload. */
  const deleteNote = useCallback(
    async (id: string) => {
      setPendingIds([...pendingRef.current, id]);
      try {
        await NotesService.deleteNote(id);
        setNotes((list) => list.filter((n) => n.id !== id));
        setPendingIds(pendingRef.current.filter((x) => x !== id));
      } catch (error) {
        setPendingIds(pendingRef.current.filter((x) => x !== id));
        await refetch();
        throw error;
      }
    },
    [refetch, setPendingIds],
  );

  const incrementTagUsage = useCallback((name: string) => {
    const tag = TagsService.incrementTagUsage(name);
    reloadTags();
    return tag;
  }, []);
  const createTag = useCallback((name: string) => {
    const tag = TagsService.createTag(name);
    reloadTags();
    return tag;
  }, []);
  const deleteTag = useCallback((id: string) => {
    TagsService.deleteTag(id);
    reloadTags();
  }, []);

  const createFolder = useCallback(async (name: string) => {
    const folder = await FoldersService.createFolder(name);
    setFolders((list) => sortFolders([...list.filter((x) => x.id !== folder.id), folder]));
    return folder;
  }, []);
  const renameFolder = useCallback(async (id: string, name: string) => {
    const folder = await FoldersService.renameFolder(id, name);
    setFolders((list) => sortFolders(list.map((x) => (x.id === folder.id ? folder : x))));
    return folder;
  }, []);
  const deleteFolder = useCallback(async (id: string) => {
    await FoldersService.deleteFolder(id);
    setFolders((list) => list.filter((x) => x.id !== id));
    setNotes((list) => list.map((n) => (n.folderId === id ? { ...n, folderId: null } : n)));
  }, []);
  const moveNoteToFolder = useCallback(
    async (noteId: string, folderId: string) => replaceNote(await NotesManager.updateNote(noteId, { folderId })),
    [replaceNote],
  );

  const getById = useCallback((id: string) => notes.find((n) => n.id === id) ?? null, [notes]);

  return {
    notes: visibleNotes,
    tags,
    folders,
    filteredNotes,
    isLoading,
    loadError,
    filters,
    setFilters,
    refetch,
    createManualNote,
    updateManualNote,
    updateNote,
    deleteNote,
    incrementTagUsage,
    createTag,
    deleteTag,
    createFolder,
    renameFolder,
    deleteFolder,
    moveNoteToFolder,
    getById,
  };
}

export type NotesData = ReturnType<typeof useNotesData>;
