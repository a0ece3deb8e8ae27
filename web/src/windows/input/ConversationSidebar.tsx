// The Ask window's history: its "ask" conversations, pinned first, newest
// first, refreshed whenever any window stores or changes one.

import { Pencil, Pin, PinOff, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { ConversationService, type Conversation } from '../../shell/services/conversations';
import { useSubscriptions } from '../../shell/subscriptions';

export const SIDEBAR_INITIAL = 36;
export const SIDEBAR_MIN = 30;
export const SIDEBAR_MAX = 55;
export const SIDEBAR_KEY_STEP = 2;

export const clampSidebar = (percent: number) => Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, percent));

/** The "ask" conversations, reloaded on "conversations:created" and "conversations:updated". */
export function useAskConversations() {
  const [conversations, setConversations] = useState<Conversation[]>([]);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  const reload = useCallback(async () => {
    try {
      const list = await ConversationService.list('ask');
      if (alive.current) setConversations(list);
    } catch (error) {
      log.warn('⚠️ Failed to load the conversations', { error: String(error) });
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);
  useSubscriptions(
    (add) => {
      add(ConversationService.onCreated(() => void reload()), 'conversations:created');
      add(ConversationService.onUpdated(() => void reload()), 'conversations:updated');
    },
    [reload],
  );
  return { conversations, reload };
}

export interface ConversationSidebarProps {
  width: number;
  activeId: string | null;
  disabled: boolean;
  onOpen: (conversation: Conversation) => void;
  onDeleted: (id: string) => void;
}

function ConversationRow({
  conversation,
  active,
  disabled,
  onOpen,
  onChanged,
  onDeleted,
}: {
  conversation: Conversation;
  active: boolean;
  disabled: boolean;
  onOpen: () => void;
  onChanged: () => void;
  onDeleted: () => void;
}) {
  const { t } = useI18n();
  const [renaming, setRenaming] = useState(false);
  const [title, setTitle] = useState(conversation.title);

  const act = (what: string, call: () => Promise<unknown>, after: () => void) =>
    call().then(after, (error: unknown) => log.error(`❌ Conversation ${what} failed`, { error: String(error) }));

  const commitRename = () => {
    setRenaming(false);
    const next = title.trim();
    if (next === '' || next === conversation.title) {
      setTitle(conversation.title);
      return;
    }
    void act('rename', () => ConversationService.rename(conversation.id, next), onChanged);
  };

  return (
    <li
      data-conversation-id={conversation.id}
      data-pinned={conversation.pinned ? 'true' : 'false'}
      className={`group flex items-center gap-1 rounded-lg px-2 py-1 ${active ? 'bg-[var(--button-pill-bg)]' : 'hover:bg-[var(--button-pill-bg)]'}`}
    >
      {renaming ? (
        <input
          autoFocus
          data-field="conversation-title"
          value={title}
          aria-label={t('conversations', 'rename', 'Rename')}
          onChange={(e) => setTitle(e.target.value)}
          onBlur={commitRename}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commitRename();
            if (e.key === 'Escape') {
              setTitle(conversation.title);
              setRenaming(false);
            }
          }}
          className="min-w-0 flex-1 rounded border border-[var(--theme-border)] bg-transparent px-1 text-xs"
        />
      ) : (
        <button
          type="button"
          data-action="conversation-open"
          disabled={disabled}
          onClick={onOpen}
          className="min-w-0 flex-1 truncate text-start text-xs disabled:opacity-60"
          title={conversation.title}
        >
          {conversation.title}
        </button>
      )}
      <button
        type="button"
        data-action="conversation-pin"
        aria-label={conversation.pinned ? t('conversations', 'unpin', 'Unpin') : t('conversations', 'pin', 'Pin')}
        onClick={() => void act('pin', () => ConversationService.togglePin(conversation.id), onChanged)}
        className="rounded p-0.5 opacity-60 hover:opacity-100"
      >
        {conversation.pinned ? <PinOff className="size-3" aria-hidden="true" /> : <Pin className="size-3" aria-hidden="true" />}
      </button>
      <button
        type="button"
        data-action="conversation-rename"
        aria-label={t('conversations', 'rename', 'Rename')}
        onClick={() => setRenaming(true)}
        className="rounded p-0.5 opacity-60 hover:opacity-100"
      >
        <Pencil className="size-3" aria-hidden="true" />
      </button>
      <button
        type="button"
        data-action="conversation-delete"
        aria-label={t('conversations', 'delete', 'Delete')}
        onClick={() => void act('delete', () => ConversationService.remove(conversation.id), onDeleted)}
        className="rounded p-0.5 opacity-60 hover:opacity-100"
      >
        <Trash2 className="size-3" aria-hidden="true" />
      </button>
    </li>
  );
}

export function ConversationSidebar({ width, activeId, disabled, onOpen, onDeleted }: ConversationSidebarProps) {
  const { t } = useI18n();
  const { conversations, reload } = useAskConversations();
  return (
    <aside
      data-view="ask-history"
      style={{ width: `${width}%` }}
      className="no-drag flex h-full shrink-0 flex-col border-e border-[var(--theme-border)] p-2"
    >
      <h2 className="px-2 pb-1 text-xs font-semibold opacity-70">{t('conversations', 'history', 'History')}</h2>
      {conversations.length === 0 ? (
        <p className="px-2 text-xs opacity-60">{t('conversations', 'empty', 'No conversations yet')}</p>
      ) : (
        <ul className="flex-1 space-y-0.5 overflow-y-auto">
          {conversations.map((c) => (
            <ConversationRow
              key={c.id}
              conversation={c}
              active={c.id === activeId}
              disabled={disabled}
              onOpen={() => onOpen(c)}
              onChanged={() => void reload()}
              onDeleted={() => {
                onDeleted(c.id);
                void reload();
              }}
            />
          ))}
        </ul>
      )}
    </aside>
  );
}

/** The border between the sidebar and the chat: dragged, or moved 2 % per arrow key. */
export function SidebarSeparator({ width, onChange }: { width: number; onChange: (percent: number) => void }) {
  const { t } = useI18n();
  const dragging = useRef(false);

  useEffect(() => {
    const move = (event: MouseEvent) => {
      if (!dragging.current) return;
      const total = window.innerWidth;
      if (total <= 0) return;
      const from = document.documentElement.dir === 'rtl' ? total - event.clientX : event.clientX;
      onChange(clampSidebar((from / total) * 100));
    };
    const up = () => {
      dragging.current = false;
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, [onChange]);

  const onKeyDown = (event: ReactKeyboardEvent) => {
    const rtl = document.documentElement.dir === 'rtl';
    const grow = rtl ? 'ArrowLeft' : 'ArrowRight';
    const shrink = rtl ? 'ArrowRight' : 'ArrowLeft';
    if (event.key === grow) onChange(clampSidebar(width + SIDEBAR_KEY_STEP));
    else if (event.key === shrink) onChange(clampSidebar(width - SIDEBAR_KEY_STEP));
    else return;
    event.preventDefault();
  };

  return (
    <div
      role="separator"
      tabIndex={0}
      aria-orientation="vertical"
      aria-valuenow={Math.round(width)}
      aria-valuemin={SIDEBAR_MIN}
      aria-valuemax={SIDEBAR_MAX}
      aria-label={t('conversations', 'resize_history', 'Resize history')}
      data-field="ask-history-separator"
      onMouseDown={(e) => {
        e.preventDefault();
        dragging.current = true;
      }}
      onKeyDown={onKeyDown}
      className="no-drag w-1 shrink-0 cursor-col-resize bg-transparent hover:bg-[var(--theme-border)] focus-visible:bg-[var(--theme-border)] focus-visible:outline-none"
    />
  );
}
