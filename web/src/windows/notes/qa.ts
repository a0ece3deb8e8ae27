// The questions and answers of a listening session: built from its requests,
// stored as JSON text on the note, read back for the Q&A tab.

export interface QaEntry {
  question: string;
  answer: string;
  interrupted?: boolean;
  followUps?: QaEntry[];
}

export interface ListenRequestLike {
  id: string;
  parentId?: string | null;
  question: string;
  answer: string;
  status: string;
  generationOrder: number;
}

const eligible = (r: ListenRequestLike) =>
  (r.status === 'answered' || r.status === 'incomplete') && r.question.trim() !== '' && r.answer.trim() !== '';

function entryOf(r: ListenRequestLike): QaEntry {
  const entry: QaEntry = { question: r.question.trim(), answer: r.answer.trim() };
  if (r.status === 'incomplete') entry.interrupted = true;
  return entry;
}

export function groupQa(requests: readonly ListenRequestLike[]): QaEntry[] {
  const byId = new Map(requests.map((r) => [r.id, r]));
  const isRoot = (r: ListenRequestLike) => !r.parentId || !byId.has(r.parentId);
  // The root reached by parent links, or null when the links loop.
  const rootOf = (r: ListenRequestLike): ListenRequestLike | null => {
    const seen = new Set<string>([r.id]);
    let at = r;
    while (!isRoot(at)) {
      const parent = byId.get(at.parentId as string) as ListenRequestLike;
      if (seen.has(parent.id)) return null;
      seen.add(parent.id);
      at = parent;
    }
    return at;
  };
  const followUps = new Map<string, ListenRequestLike[]>();
  for (const r of requests) {
    if (!eligible(r) || isRoot(r)) continue;
    const root = rootOf(r);
    if (!root || root.id === r.id) continue;
    const list = followUps.get(root.id) ?? [];
    list.push(r);
    followUps.set(root.id, list);
  }
  const byOrder = (a: ListenRequestLike, b: ListenRequestLike) => a.generationOrder - b.generationOrder;
  return requests
    .filter((r) => eligible(r) && isRoot(r))
    .sort(byOrder)
    .map((root) => {
      const entry = entryOf(root);
      const children = (followUps.get(root.id) ?? []).sort(byOrder).map(entryOf);
      if (children.length > 0) entry.followUps = children;
      return entry;
    });
}

export function serializeQa(entries: readonly QaEntry[]): string | undefined {
  return entries.length > 0 ? JSON.stringify(entries) : undefined;
}

function validEntry(value: unknown): boolean {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const e = value as Record<string, unknown>;
  if (typeof e.question !== 'string' || typeof e.answer !== 'string') return false;
  if (e.interrupted !== undefined && typeof e.interrupted !== 'boolean') return false;
  if (e.followUps === undefined) return true;
  return Array.isArray(e.followUps) && e.followUps.every(validEntry);
}

export function parseQa(text: string | null | undefined): QaEntry[] | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(value) || value.length === 0 || !value.every(validEntry)) return null;
  return value as QaEntry[];
}
