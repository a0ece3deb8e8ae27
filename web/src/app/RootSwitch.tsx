// Picks this window's view from its route flags, first match wins. Views of
// features that are not in this version yet show a placeholder named after
// their window.

import { Suspense, useMemo, type ReactNode } from 'react';
import { useAuth } from '../auth/useAuth';
import { NotAvailableView } from '../components/NotAvailableView';
import { useI18n } from '../i18n/useI18n';
import { useSettingsStore } from '../stores/settingsStore';
import { ErrorBoundary } from '../shell/errors/ErrorBoundary';
import { ErrorToast } from '../shell/errors/ErrorToast';
import { detachedNoteId, type RouteFlags } from '../shell/routeFlags';
import { lazyView, type LazyView } from './lazyView';

type RouteFlag = Exclude<keyof RouteFlags, 'route' | 'windowLocation' | 'isMainWindow'>;

interface RouteEntry {
  flag: RouteFlag;
  view: string;
  titleKey: string;
  errorToast: boolean;
}

export const ROUTE_TABLE: readonly RouteEntry[] = [
  { flag: 'isNotchWindow', view: 'notch', titleKey: 'notch_title', errorToast: false },
  { flag: 'isInputWindow', view: 'input', titleKey: 'ask_title', errorToast: true },
  { flag: 'isListenWindow', view: 'listen', titleKey: 'listen_title', errorToast: true },
  { flag: 'isHelpWindow', view: 'help', titleKey: 'help_title', errorToast: true },
  { flag: 'isPanelWindow', view: 'panel', titleKey: 'setting_title', errorToast: true },
  { flag: 'isNotesWindow', view: 'notes', titleKey: 'notes_title', errorToast: true },
  { flag: 'isPracticeWindow', view: 'practice', titleKey: 'practice_title', errorToast: true },
  { flag: 'isHubBrightnessWindow', view: 'hubbrightness', titleKey: 'transparency_title', errorToast: false },
  { flag: 'isAuthWindow', view: 'auth', titleKey: 'signin_title', errorToast: false },
  { flag: 'isPermissionsWindow', view: 'permissions', titleKey: 'permissions_title', errorToast: false },
  { flag: 'isUpdateWindow', view: 'update', titleKey: 'update_title', errorToast: false },
  { flag: 'isWhatsNewWindow', view: 'whatsnew', titleKey: 'whatsnew_title', errorToast: false },
  { flag: 'isDetachedNoteWindow', view: 'detached-note', titleKey: 'detached_note_title', errorToast: false },
];

const HUB_ENTRY: RouteEntry = { flag: 'isNotchWindow', view: 'hub', titleKey: 'hub_title', errorToast: true };

export function matchRoute(flags: RouteFlags): RouteEntry {
  return ROUTE_TABLE.find((entry) => flags[entry.flag]) ?? HUB_ENTRY;
}

function MissingNoteId() {
  const { t } = useI18n();
  return (
    <div data-view="detached-note" className="flex h-full w-full items-center justify-center p-4 text-center">
      <div className="glass-card rounded-2xl px-4 py-3 text-[var(--theme-text)]">
        <h1 className="text-sm font-semibold">{t('notes', 'detached_error_title')}</h1>
        <p className="text-sm text-[var(--theme-text-secondary)]">{t('notes', 'detached_missing_id')}</p>
      </div>
    </div>
  );
}

// Each view is a chunk of its own: a window loads the code of the view it
// shows and nothing of the others.
const hubView = lazyView(async () => (await import('../windows/hub/HUB')).HUB);

function HubRoute() {
  const { isAuthenticated, isLoading } = useAuth();
  return <hubView.View isAuthenticated={isAuthenticated} isLoading={isLoading} />;
}

/** The settings panel, its Shortcuts tab bound to the settings store. */
const panelView = lazyView(async () => {
  const [{ PanelWindow }, { ShortcutsTab }, { createHubActions }] = await Promise.all([
    import('../windows/panel/PanelWindow'),
    import('../windows/panel/ShortcutsTab'),
    import('../windows/hub/hubActions'),
  ]);
  return function PanelRoute() {
    const settings = useSettingsStore();
    // The panel's own close button and Esc do what the HUB's settings button does.
    const close = useMemo(() => {
      const actions = createHubActions();
      return () => void actions.handlePanelClose();
    }, []);
    return <PanelWindow shortcutsTab={<ShortcutsTab {...settings} />} onClose={close} />;
  };
});

const detachedNoteView = lazyView(async () => (await import('../windows/notes/DetachedNoteWindow')).DetachedNoteWindow);

const VIEWS: Partial<Record<string, LazyView<object>>> = {
  help: lazyView(async () => (await import('../windows/help/HelpWindow')).HelpWindow),
  auth: lazyView(async () => (await import('../windows/auth/AuthComponent')).AuthComponent),
  panel: panelView,
  permissions: lazyView(async () => (await import('../windows/permissions/PermissionsWindowRoute')).PermissionsWindowRoute),
  whatsnew: lazyView(async () => (await import('../windows/whatsnew/WhatsNewWindow')).WhatsNewWindow),
  notes: lazyView(async () => (await import('../windows/notes/NotesWindow')).NotesWindow),
  hubbrightness: lazyView(async () => (await import('../windows/hub/HubBrightnessWindow')).HubBrightnessWindow),
  notch: lazyView(async () => (await import('../windows/notch/NotchNotification')).NotchNotification),
  input: lazyView(async () => (await import('../windows/input/InputWindow')).InputWindow),
  listen: lazyView(async () => (await import('../windows/listen/ListenWindow')).ListenWindow),
  update: lazyView(async () => (await import('../windows/update/UpdateWindowRoute')).UpdateWindowRoute),
  practice: lazyView(async () => (await import('../windows/practice/PracticeWindow')).PracticeWindow),
};

function viewFor(flags: RouteFlags): LazyView<object> | null {
  const entry = matchRoute(flags);
  if (entry.view === 'hub') return hubView;
  if (entry.view === 'detached-note') return detachedNoteId(flags.route) === null ? null : (detachedNoteView as LazyView<object>);
  return VIEWS[entry.view] ?? null;
}

/**
 * Loads the chunk of the view these flags show. Rendering once it has settled
 * paints the view at once; a failed load is left to the view's error boundary.
 */
export function preloadView(flags: RouteFlags): Promise<void> {
  return viewFor(flags)?.preload().catch(() => undefined) ?? Promise.resolve();
}

export interface RootSwitchProps {
  flags: RouteFlags;
  /** Whether this window is being dragged for docking; the Listen and Ask views take it. */
  isDragging: boolean;
}

export function RootSwitch({ flags }: RootSwitchProps) {
  const entry = matchRoute(flags);
  let view: ReactNode;
  const noteId = entry.view === 'detached-note' ? detachedNoteId(flags.route) : null;
  if (entry.view === 'detached-note' && noteId === null) {
    view = <MissingNoteId />;
  } else if (noteId !== null) {
    view = <detachedNoteView.View noteId={noteId} />;
  } else if (entry.view === 'hub') {
    view = <HubRoute />;
  } else {
    const lazy = VIEWS[entry.view];
    view = lazy ? <lazy.View /> : <NotAvailableView view={entry.view} titleKey={entry.titleKey} />;
  }
  return (
    <>
      <ErrorBoundary>
        {/* Empty while a view's chunk is on the way, as the page is before its first render. */}
        <Suspense fallback={null}>{view}</Suspense>
      </ErrorBoundary>
      {entry.errorToast && <ErrorToast />}
    </>
  );
}
