import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { log } from './shell/frontendLog';
import {
  closeStepWindow,
  coverScreen,
  fitHubWindow,
  isStepWindow,
  openStepWindow,
  RESIZE_MAIN_WINDOW_DURING_ONBOARDING,
  showAfterHubPaint,
  type OnboardingStep,
  type StepWindow,
} from './shell/mainWindow';
import { OnboardingStandIn } from './shell/OnboardingStandIn';
import { RootSwitch } from './shell/RootSwitch';
import { routeFlags, type RouteFlags } from './shell/routeFlags';
import { AuthService } from './shell/services/auth';
import { OnboardingService } from './shell/services/onboarding';
import type { DockWindowKind } from './shell/services/panelDock';
import { useSubscriptions } from './shell/subscriptions';
import { useAppInit } from './shell/useAppInit';
import { useDockDrag } from './shell/window/useDockDrag';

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

  useEffect(() => {
    if (RESIZE_MAIN_WINDOW_DURING_ONBOARDING) void coverScreen(() => step.current);
  }, []);

  useSubscriptions((add) => {
    add(
      OnboardingService.onTutorialRestart(() => {
        const restart = RESIZE_MAIN_WINDOW_DURING_ONBOARDING ? coverScreen(() => 'loading') : Promise.resolve();
        void restart.then(() => {
          step.current = 'loading';
          setHubShown(false);
        });
      }),
      'tutorial:restart',
    );
    add(AuthService.onSignedOut(() => setHubShown(false)), 'auth:signed-out');
  }, []);

  const onStep = useCallback((next: OnboardingStep) => {
    log.info('📍 LoadingScreen step: ' + next);
    step.current = next;
    const previous = stepWindow.current;
    if (previous !== null && previous !== next) {
      stepWindow.current = null;
      void closeStepWindow(previous);
    }
    if (isStepWindow(next) && previous !== next) {
      stepWindow.current = next;
      void openStepWindow(next);
    }
    if (next === 'done') {
      if (!RESIZE_MAIN_WINDOW_DURING_ONBOARDING) {
        setHubShown(true);
        return;
      }
      void fitHubWindow().then(() => {
        setHubShown(true);
        setTimeout(() => void showAfterHubPaint(), 0);
      });
    }
  }, []);

  // The what's-new announcement opens from here once the HUB is shown; this
  // version has no announcement yet.
  if (!hubShown) return <OnboardingStandIn onStep={onStep} />;
  return <RootSwitch flags={flags} isDragging={isDragging} />;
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
