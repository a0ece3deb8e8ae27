// The onboarding that "main" runs before it becomes the HUB. It only decides
// the step; the application root opens and closes the step windows and turns
// "main" into the HUB at "done".

import { useCallback, useEffect, useRef, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { useAuth } from '../../auth/useAuth';
import { log } from '../../shell/frontendLog';
import type { OnboardingStep } from './onboardingStep';
import { OnboardingService } from '../../shell/services/onboarding';
import { useSubscriptions } from '../../shell/subscriptions';
import { usePermissionsStatus } from '../permissions/usePermissionsStatus';
import { markWhatsNewSeen } from '../whatsnew/whatsNewMarker';
import { Tutorial } from './Tutorial';

export const UPDATE_GUARD_MS = 8_000;
export const PERMISSIONS_POLL_MS = 1_500;

export interface LoadingScreenProps {
  onStepChange: (step: OnboardingStep) => void;
}

interface Inputs {
  authLoading: boolean;
  isAuthenticated: boolean;
  permissionsLoading: boolean;
  canContinue: boolean;
}

/** Where the onboarding goes once the tutorial is behind it. */
export function stepAfterTutorial(inputs: Inputs): OnboardingStep {
  if (inputs.authLoading) return 'loading';
  if (!inputs.isAuthenticated) return 'auth';
  if (inputs.permissionsLoading) return 'loading';
  if (!inputs.canContinue) return 'permissions';
  return 'update';
}

export function LoadingScreen({ onStepChange }: LoadingScreenProps) {
  const { isAuthenticated, isLoading: authLoading } = useAuth();
  const [step, setStep] = useState<OnboardingStep>('loading');
  const { canContinue, loading: permissionsLoading } = usePermissionsStatus(step === 'permissions', PERMISSIONS_POLL_MS);
  const [firstRun, setFirstRun] = useState(false);
  const tutorialDone = useRef(false);
  const report = useRef(onStepChange);
  const stepRef = useRef(step);
  stepRef.current = step;
  const inputs = useRef<Inputs>({ authLoading, isAuthenticated, permissionsLoading, canContinue });
  inputs.current = { authLoading, isAuthenticated, permissionsLoading, canContinue };
  const firstRunRef = useRef(firstRun);
  firstRunRef.current = firstRun;
  const updateFound = useRef(false);

  useEffect(() => {
    report.current = onStepChange;
  }, [onStepChange]);

  // Reported once per step, whatever the parent's callback identity.
  useEffect(() => {
    // The root logs every step it is told.
    report.current(step);
    if (step === 'done') trackEvent('onboarding.completed', { firstRun: firstRunRef.current });
    else if (step !== 'loading') trackEvent('onboarding.step_reached', { step });
  }, [step]);

  // The initial check. A run whose inputs changed before it finished is dropped.
  useEffect(() => {
    if (step !== 'loading') return;
    let stale = false;
    const go = (next: OnboardingStep) => {
      if (!stale) setStep(next);
    };
    const run = async () => {
      if (authLoading || permissionsLoading) return;
      try {
        if (!tutorialDone.current) {
          const status = await OnboardingService.getTutorialStatus();
          if (stale) return;
          setFirstRun(status.firstRun);
          firstRunRef.current = status.firstRun;
          // A new user is not shown the current what's new.
          if (status.firstRun) markWhatsNewSeen();
          if (status.required) {
            go('tutorial');
            return;
          }
        }
        if (!isAuthenticated) {
          log.info('[LoadingScreen] 🔐 Not authenticated, showing sign-in');
          go('auth');
        } else if (!canContinue) go('permissions');
        else go('update');
      } catch (error) {
        if (stale) return;
        log.error('[LoadingScreen] ❌ Initial state check failed', { error: String(error) });
        go('tutorial');
      }
    };
    void run();
    return () => {
      stale = true;
    };
  }, [step, authLoading, permissionsLoading, isAuthenticated, canContinue]);

  const finishTutorial = useCallback(async () => {
    tutorialDone.current = true;
    try {
      await OnboardingService.completeTutorial();
    } catch (error) {
      log.error('❌ Failed to save tutorial progress', { error: String(error) });
    }
    if (stepRef.current !== 'tutorial') return;
    setStep(stepAfterTutorial(inputs.current));
  }, []);

  // Signed in at the sign-in step: on once the permission state is known.
  useEffect(() => {
    if (step !== 'auth' || !isAuthenticated || permissionsLoading) return;
    log.info('[LoadingScreen] ✅ Auth resolved while on auth step, continuing');
    setStep(canContinue ? 'update' : 'permissions');
  }, [step, isAuthenticated, permissionsLoading, canContinue]);

  useSubscriptions((add) => {
    add(
      OnboardingService.onPermissionsComplete(() => {
        if (stepRef.current === 'permissions') setStep('update');
      }),
      'permissions:onboarding-complete',
    );
    add(
      OnboardingService.onUpdateFound(() => {
        updateFound.current = true;
      }),
      'update:found',
    );
    add(
      OnboardingService.onUpdateComplete(() => {
        if (stepRef.current === 'update') setStep('done');
      }),
      'update:onboarding-complete',
    );
  }, []);

  // The update step waits for the update window, unless it says nothing in time.
  useEffect(() => {
    if (step !== 'update') return;
    updateFound.current = false;
    const guard = setTimeout(() => {
      if (updateFound.current || stepRef.current !== 'update') return;
      log.warn('[LoadingScreen] ⏱️ Update check timed out, continuing to app');
      setStep('done');
    }, UPDATE_GUARD_MS);
    return () => clearTimeout(guard);
  }, [step]);

  if (step === 'tutorial') {
    return <Tutorial isVisible allowSkip={false} onComplete={() => void finishTutorial()} onSkip={() => void finishTutorial()} />;
  }
  // The windows of the sign-in, permissions and update steps belong to the root.
  return null;
}
