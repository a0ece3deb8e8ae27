// The control bar that "main" becomes once the onboarding is over: it opens
// and closes the working windows, shows which are up and whether Listen is
// connected, and moves the window when dragged.

import { gsap } from 'gsap';
import { useEffect, useMemo, useRef, useState } from 'react';
import { format } from '../../i18n/i18n';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { DockIconService } from '../../shell/services/dockIcon';
import { RealtimeService } from '../../shell/services/realtime';
import { WindowsService } from '../../shell/services/windows';
import { useSubscriptions } from '../../shell/subscriptions';
import { useDockZones } from '../../shell/window/useDockZones';
import { useHudDrag } from '../../shell/window/useHudDrag';
import { keycapText } from '../help/shortcutDisplay';
import { createHubActions, type HubActions } from './hubActions';
import { HudButton } from './HudButton';
import { ChatIcon, GearIcon, MicIcon, SunIcon, XIcon, type IconHandle } from './icons';
import { PrivateCursorButton } from './PrivateCursorButton';
import './hub.css';

export const LISTENING_COLOUR = '#ef4444';

type VisibleWindow = 'context' | 'input' | 'listen' | 'panel' | 'notes' | 'vision';
const VISIBLE_WINDOWS = new Set<string>(['context', 'input', 'listen', 'panel', 'notes', 'vision']);

export interface HubProps {
  isAuthenticated?: boolean;
  isLoading?: boolean;
  /** The page's actions; one set is made per bar when none is given. */
  actions?: HubActions;
}

function useEntrance(bar: React.RefObject<HTMLDivElement | null>, ready: boolean, onDone: () => void) {
  useEffect(() => {
    const el = bar.current;
    if (!el) return;
    if (!ready) {
      gsap.set(el, { opacity: 0, scale: 0.8 });
      return;
    }
    const sections = el.querySelectorAll('.hud-section');
    const icons = el.querySelectorAll('.hud-icon');
    const timeline = gsap.timeline({
      onComplete: () => {
        gsap.set([el, ...sections, ...icons], { clearProps: 'transform,filter' });
        onDone();
      },
    });
    timeline.fromTo(el, { filter: 'blur(20px)', opacity: 0, scale: 0.8 }, { filter: 'blur(0px)', opacity: 1, scale: 1, duration: 0.8 }, 0);
    sections.forEach((section, i) => {
      timeline.fromTo(
        section,
        { opacity: 0, y: 30, scale: 0.8 },
        { opacity: 1, y: 0, scale: 1, duration: 0.6, ease: 'power3.inOut' },
        0.3 + 0.09 * i,
      );
    });
    icons.forEach((icon, i) => {
      timeline.fromTo(
        icon,
        { opacity: 0, y: 30, scale: 0.8 },
        { opacity: 1, y: 0, scale: 1, duration: 0.5, ease: 'back.out(1.4)', delay: 0.5 },
        0.5 + 0.09 * i,
      );
    });
    return () => {
      timeline.kill();
    };
    // Runs once the auth state has loaded; the callback is stable for the bar's life.
  }, [ready]);
}

export function HUB({ isAuthenticated = false, isLoading = true, actions: given }: HubProps) {
  const { t, tc } = useI18n();
  const actions = useMemo(() => given ?? createHubActions(), [given]);
  const [visible, setVisible] = useState<Record<VisibleWindow, boolean>>({
    context: false,
    input: false,
    listen: false,
    panel: false,
    notes: false,
    vision: false,
  });
  const [connected, setConnected] = useState(false);
  const [brightnessOpen, setBrightnessOpen] = useState(false);
  const [animationDone, setAnimationDone] = useState(false);
  const zones = useDockZones();
  const startDrag = useHudDrag();
  const bar = useRef<HTMLDivElement>(null);
  const mainCard = useRef<HTMLDivElement>(null);
  const icons = {
    mic: useRef<IconHandle>(null),
    chat: useRef<IconHandle>(null),
    gear: useRef<IconHandle>(null),
    sun: useRef<IconHandle>(null),
    x: useRef<IconHandle>(null),
  };

  useSubscriptions((add) => {
    add(
      WindowsService.onWindowVisibilityChanged(({ window, visible: shown }) => {
        actions.windowVisibilityChanged(window, shown === true);
        if (VISIBLE_WINDOWS.has(window)) setVisible((v) => ({ ...v, [window]: shown === true }));
      }),
      'window-visibility-changed',
    );
    add(RealtimeService.onConnected(() => setConnected(true)), 'realtime:connected');
    add(RealtimeService.onDisconnected(() => setConnected(false)), 'realtime:disconnected');
  }, [actions]);

  // The first value too: it puts back the static icon that start-up applied.
  useEffect(() => {
    DockIconService.setListening(connected).catch(() => {});
  }, [connected]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.metaKey || event.ctrlKey) || (event.key !== '/' && event.key !== '?')) return;
      event.preventDefault();
      WindowsService.openHelpWindow().catch((error: unknown) => {
        log.error('❌ Failed to open the help window', { error: String(error) });
      });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEntrance(bar, !isLoading, () => setAnimationDone(true));

  const toggleBrightness = async () => {
    try {
      if (brightnessOpen) {
        await WindowsService.closeHubBrightnessWindow();
        setBrightnessOpen(false);
      } else {
        const rect = mainCard.current?.getBoundingClientRect();
        await WindowsService.openHubBrightnessWindow(
          rect ? rect.top + rect.height / 2 : 0,
          rect ? rect.right : 0,
        );
        setBrightnessOpen(true);
      }
    } catch (error) {
      log.error('❌ Failed to toggle brightness panel from HUB:', { error: String(error) });
    }
  };

  const hover = (icon: keyof typeof icons) => ({
    onMouseEnter: () => icons[icon].current?.start(),
    onMouseLeave: () => icons[icon].current?.stop(),
  });

  const listenActive = visible.listen || connected;
  const settingsLabel = `${t('windows', 'setting_title', 'Settings')} · ${format(t('windows', 'help_shortcut_hint', '{{keys}} for help'), { keys: keycapText('CommandOrControl+/') })}`;
  const quitLabel = t('windows', 'quit_vorn', 'Quit Vorn');
  const glow = (on: boolean) => (on ? ' dock-zone-active' : '');

  return (
    <div
      ref={bar}
      data-view="hub"
      data-animation-done={animationDone ? 'true' : 'false'}
      className="hud flex h-full w-full items-center gap-1.5 px-1 select-none"
      style={animationDone ? undefined : { opacity: isAuthenticated ? 0 : 1, visibility: isLoading ? 'hidden' : 'visible' }}
    >
      <div
        data-section="quit"
        onMouseDown={startDrag}
        className={`hud-section hub-card flex h-12 items-center rounded-full p-1${glow(zones.left)}`}
      >
        <button
          type="button"
          aria-label={quitLabel}
          title={quitLabel}
          data-action="quit"
          onClick={() => void actions.handleQuit()}
          {...hover('x')}
          className="hub-quit hud-icon no-drag flex h-10 w-10 items-center justify-center rounded-full"
        >
          <span className="hub-quit-disc flex h-7 w-7 items-center justify-center rounded-full">
            <XIcon ref={icons.x} size={14} />
          </span>
        </button>
      </div>
      <div className="flex flex-1 flex-col items-center gap-0.5">
        <div
          data-section="grab"
          title={tc('move', 'Move')}
          onMouseDown={startDrag}
          className="h-1 w-10 cursor-grab rounded-full bg-[var(--theme-text-secondary)]"
        />
        <div
          ref={mainCard}
          data-section="main"
          onMouseDown={startDrag}
          className={`hud-section hub-card flex h-12 w-full items-center gap-1 rounded-full px-1${glow(zones.middle)}`}
        >
          <HudButton
            label={t('windows', 'listen_title', 'Listen')}
            action="listen"
            text={t('windows', 'listen_title', 'Listen')}
            active={listenActive}
            onClick={() => void actions.handleListenClick()}
            {...hover('mic')}
            icon={<MicIcon ref={icons.mic} className={connected ? 'hub-listening-icon' : ''} />}
          />
          <HudButton
            label={t('windows', 'ask_title', 'Ask')}
            action="ask"
            text={t('windows', 'ask_title', 'Ask')}
            active={visible.input}
            onClick={() => void actions.handleInputClick()}
            {...hover('chat')}
            icon={<ChatIcon ref={icons.chat} />}
          />
          <span aria-hidden="true" className="mx-1 h-6 w-px bg-[var(--theme-border)]" />
          <div data-section="right" className={`hud-section flex items-center gap-0.5 rounded-full${glow(zones.right)}`}>
            <HudButton
              label={t('windows', 'notes_title', 'Notes')}
              action="notes"
              active={visible.notes}
              onClick={() => void actions.handleNotesClick()}
              icon={
                <svg width={18} height={18} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" aria-hidden="true">
                  <path d="M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z" />
                  <path d="M14 3v6h6M8 13h8M8 17h5" />
                </svg>
              }
            />
            <HudButton
              label={t('windows', 'transparency_title', 'Transparency')}
              action="transparency"
              active={brightnessOpen}
              onClick={() => void toggleBrightness()}
              {...hover('sun')}
              icon={<SunIcon ref={icons.sun} />}
            />
            <PrivateCursorButton />
            <HudButton
              label={settingsLabel}
              action="settings"
              active={visible.panel}
              onClick={() => void actions.handlePanelClick()}
              {...hover('gear')}
              icon={<GearIcon ref={icons.gear} />}
            />
          </div>
        </div>
      </div>
    </div>
  );
}
