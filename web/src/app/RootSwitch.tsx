// Picks this window's view from its route flags, first match wins. Views of
// features that are not in this version yet show a placeholder named after
// their window.

import { useMemo, type ReactNode } from 'react';
import { useAuth } from '../auth/useAuth';
import { NotAvailableView } from '../components/NotAvailableView';
import { AuthComponent } from '../windows/auth/AuthComponent';
import { HelpWindow } from '../windows/help/HelpWindow';
import { HUB } from '../windows/hub/HUB';
import { createHubActions } from '../windows/hub/hubActions';
import { HubBrightnessWindow } from '../windows/hub/HubBrightnessWindow';
import { InputWindow } from '../windows/input/InputWindow';
import { ListenWindow } from '../windows/listen/ListenWindow';
import { DetachedNoteWindow } from '../windows/notes/DetachedNoteWindow';
import { NotesWindow } from '../windows/notes/NotesWindow';
import { NotchNotification } from '../windows/notch/NotchNotification';
import { PermissionsWindowRoute } from '../windows/permissions/PermissionsWindowRoute';
import { PracticeWindow } from '../windows/practice/PracticeWindow';
import { WhatsNewWindow } from '../windows/whatsnew/WhatsNewWindow';
import { useI18n } from '../i18n/useI18n';
import { useSettingsStore } from '../stores/settingsStore';
import { PanelWindow } from '../windows/panel/PanelWindow';
import { ShortcutsTab } from '../windows/panel/ShortcutsTab';
import { UpdateWindowRoute } from '../windows/update/UpdateWindowRoute';
import { ErrorBoundary } from '../shell/errors/ErrorBoundary';
import { ErrorToast } from '../shell/errors/ErrorToast';
import { detachedNoteId, type RouteFlags } from '../shell/routeFlags';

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

function HubRoute() {
  const { isAuthenticated, isLoading } = useAuth();
  return <HUB isAuthenticated={isAuthenticated} isLoading={isLoading} />;
}

/** The settings panel, its Shortcuts tab bound to the settings store. */
function PanelRoute() {
  const settings = useSettingsStore();
  const close = useMemo(() => {
    const actions = createHubActions();
    return () => void actions.handlePanelClose();
  }, []);
  return <PanelWindow shortcutsTab={<ShortcutsTab {...settings} />} onClose={close} />;
}

const BUILT_VIEWS: Partial<Record<string, () => ReactNode>> = {
  hub: () => <HubRoute />,
  help: () => <HelpWindow />,
  auth: () => <AuthComponent />,
  panel: () => <PanelRoute />,
  permissions: () => <PermissionsWindowRoute />,
  whatsnew: () => <WhatsNewWindow />,
  notes: () => <NotesWindow />,
  hubbrightness: () => <HubBrightnessWindow />,
  notch: () => <NotchNotification />,
  input: () => <InputWindow />,
  listen: () => <ListenWindow />,
  update: () => <UpdateWindowRoute />,
  practice: () => <PracticeWindow />,
};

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
    view = <DetachedNoteWindow noteId={noteId} />;
  } else {
    view = BUILT_VIEWS[entry.view]?.() ?? <NotAvailableView view={entry.view} titleKey={entry.titleKey} />;
  }
  return (
    <>
      <ErrorBoundary>{view}</ErrorBoundary>
      {entry.errorToast && <ErrorToast />}
    </>
  );
}
