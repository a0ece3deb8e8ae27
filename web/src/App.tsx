import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { log } from './shell/frontendLog';
import {
  closeStepWindow,
  coverScreen,
  fitHubWindow,
  isStepWindow,
  openStepWindow,
  showAfterHubPaint,
  type OnboardingStep,
  type StepWindow,
} from './app/mainWindow';
import { lazyView } from './app/lazyView';
import { preloadView, RootSwitch } from './app/RootSwitch';
import { routeFlags, type RouteFlags } from './shell/routeFlags';
import { AuthService } from './shell/services/auth';
import { OnboardingService } from './shell/services/onboarding';
import type { DockWindowKind } from './shell/services/panelDock';
import { WindowsService } from './shell/services/windows';
import { useSubscriptions } from './shell/subscriptions';
import { useAppInit } from './app/useAppInit';
import { useDockDrag } from './shell/window/useDockDrag';
import { hasSeenWhatsNew } from './windows/whatsnew/whatsNewMarker';

// The onboarding is code of the window "main" alone.
const loadingScreen = lazyView(async () => (await import('./windows/onboarding/LoadingScreen')).LoadingScreen);

/**
 * Loads what this window shows first: "main" its onboarding, with the HUB's
 * chunk started alongside, any other window its view. Rendering once it has
 * settled paints the first view without waiting for any chunk.
 */
export function preloadWindow(flags: RouteFlags): Promise<void> {
  if (!flags.isMainWindow) return preloadView(flags);
  void preloadView(flags);
  return loadingScreen.preload().catch(() => undefined);
}

function useNoContextMenu(): void {
  useEffect(() => {
    const cancel = (event: Event) => event.preventDefault();
    document.addEventListener('contextmenu', cancel, true);
    return () => document.removeEventListener('contextmenu', cancel, true);
  }, []);
}

function dockKind(flags: RouteFlags): DockWindowKind | null {
  if (flags.isInputWindow) return 'input';
  if (flags.isListenWindow) return 'listen';
  return null;
}

/** "main": the onboarding first, then the HUB. */
function MainWindow({ flags, isDragging }: { flags: RouteFlags; isDragging: boolean }) {
  const [hubShown, setHubShown] = useState(false);
  const step = useRef<OnboardingStep>('loading');
  const stepWindow = useRef<StepWindow | null>(null);
  const windowCalls = useRef<Promise<void>>(Promise.resolve());

  // The window calls run one after another, so a step window is never closed
  // before it was opened, the full-screen cover never lands after the HUB's
  // size, and "main" comes back only once it is gone.
  const inOrder = useCallback((work: () => Promise<void>) => {
    windowCalls.current = windowCalls.current.then(work).catch((error: unknown) => {
      log.error('❌ Window step failed', { error: String(error) });
    });
  }, []);

  useEffect(() => {
    inOrder(() => coverScreen(() => step.current));
  }, [inOrder]);

  useSubscriptions((add) => {
    add(
      OnboardingService.onTutorialRestart(() => {
        inOrder(async () => {
          await coverScreen(() => 'loading');
          step.current = 'loading';
          setHubShown(false);
        });
      }),
      'tutorial:restart',
    );
    add(AuthService.onSignedOut(() => setHubShown(false)), 'auth:signed-out');
  }, []);

  // Once the HUB is up, the current what's new is shown to whoever has not seen it.
  useEffect(() => {
    if (!hubShown || hasSeenWhatsNew()) return;
    WindowsService.openWhatsNewWindow().catch((error: unknown) => {
      log.warn('⚠️ Failed to open the what is new window', { error: String(error) });
    });
  }, [hubShown]);

  const onStep = useCallback(
    (next: OnboardingStep) => {
      log.info('📍 LoadingScreen step: ' + next);
      step.current = next;
      const previous = stepWindow.current;
      if (previous !== null && previous !== next) {
        stepWindow.current = null;
        inOrder(() => closeStepWindow(previous));
      }
      if (isStepWindow(next) && previous !== next) {
        stepWindow.current = next;
        inOrder(() => openStepWindow(next));
      }
      if (next === 'done') {
        // The HUB's chunk is in before the window takes its size and shows it.
        inOrder(() => preloadView(flags));
        inOrder(() => fitHubWindow());
        inOrder(async () => {
          setHubShown(true);
          // Shown on the next turn, once the HUB has painted.
          setTimeout(() => inOrder(showAfterHubPaint), 0);
        });
      }
    },
    [inOrder, flags],
  );

  return hubShown ? (
    <RootSwitch flags={flags} isDragging={isDragging} />
  ) : (
    <Suspense fallback={null}>
      <loadingScreen.View onStepChange={onStep} />
    </Suspense>
  );
}

export default function App() {
  useAppInit();
  useNoContextMenu();
  const flags = useMemo(() => routeFlags(window.location.hash), []);
  const [isDragging, setDragging] = useState(false);
  useDockDrag(dockKind(flags), isDragging, setDragging);

  if (flags.isMainWindow) return <MainWindow flags={flags} isDragging={isDragging} />;
  return <RootSwitch flags={flags} isDragging={isDragging} />;
}
