// Tag records, kept only in this page's local storage under "vorn-tags".

import { log } from '../frontendLog';
import type { TagRecord } from './noteRecords';

export const TAGS_STORAGE_KEY = 'vorn-tags';

const PALETTE = [
  '#ef4444', '#f97316', '#eab308', '#22c55e', '#06b6d4',
  '#3b82f6', '#8b5cf6', '#ec4899', '#64748b', '#78716c',
];

/** The colour of a tag without a record: a 31-multiplier hash of its UTF-16 code units. */
export function generateTagColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) | 0;
  return PALETTE[Math.abs(h) % PALETTE.length] as string;
}

function newTagId(now: number): string {
  return `tag_${now}_${Math.random().toString(36).slice(2, 11)}`;
}

export const TagsService = {
  loadTags(): TagRecord[] {
    let raw: string | null;
    try {
      raw = localStorage.getItem(TAGS_STORAGE_KEY);
    } catch (error) {
      log.warn('Failed to read the tags', { error: String(error) });
      return [];
    }
    if (raw === null) return [];
    try {
      const value: unknown = JSON.parse(raw);
      if (!Array.isArray(value)) {
        log.warn('Stored tags are not a list');
        return [];
      }
      return value as TagRecord[];
    } catch (error) {
      log.warn('Stored tags do not parse', { error: String(error) });
      return [];
    }
  },
  saveTags(tags: TagRecord[]): void {
    localStorage.setItem(TAGS_STORAGE_KEY, JSON.stringify(tags));
  },
  getAllTags(): TagRecord[] {
    return [...TagsService.loadTags()].sort((a, b) => b.lastUsed - a.lastUsed);
  },
  createTag(name: string, color?: string): TagRecord {
    const trimmed = name.trim();
    const tags = TagsService.loadTags();
    const existing = tags.find((t) => t.name.toLowerCase() === trimmed.toLowerCase());
    if (existing) return existing;
    const now = Date.now();
    const tag: TagRecord = {
      id: newTagId(now),
      name: trimmed,
      color: color ?? generateTagColor(trimmed),
      count: 0,
      createdAt: now,
      lastUsed: now,
    };
    TagsService.saveTags([...tags, tag]);
    return tag;
  },
  updateTag(id: string, changes: Partial<TagRecord>): TagRecord {
    const tags = TagsService.loadTags();
    const index = tags.findIndex((t) => t.id === id);
    if (index < 0) throw new Error('Tag with id ' + id + ' not found');
    const updated = { ...(tags[index] as TagRecord), ...changes } as TagRecord;
    tags[index] = updated;
    TagsService.saveTags(tags);
    return updated;
  },
  deleteTag(id: string): void {
    const tags = TagsService.loadTags();
    if (!tags.some((t) => t.id === id)) throw new Error('Tag with id ' + id + ' not found');
    TagsService.saveTags(tags.filter((t) => t.id !== id));
  },
  incrementTagUsage(name: string): TagRecord {
    const tags = TagsService.loadTags();
    const found = tags.find((t) => t.name.toLowerCase() === name.trim().toLowerCase());
    if (!found) return TagsService.createTag(name);
    return TagsService.updateTag(found.id, { count: found.count + 1, lastUsed: Date.now() });
  },
  getPopularTags(limit = 10): TagRecord[] {
    return TagsService.loadTags()
      .filter((t) => t.count > 0)
      .sort((a, b) => b.count - a.count)
      .slice(0, limit);
  },
  searchTags(text: string): TagRecord[] {
    const q = text.toLowerCase();
    return TagsService.loadTags()
      .filter((t) => t.name.toLowerCase().includes(q))
      .sort((a, b) => {
        const as = a.name.toLowerCase().startsWith(q) ? 0 : 1;
        const bs = b.name.toLowerCase().startsWith(q) ? 0 : 1;
        return as - bs || b.count - a.count;
      });
  },
};
