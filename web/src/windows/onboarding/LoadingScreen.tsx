// The onboarding that "main" runs before it becomes the HUB. It only decides
// the step; the application root opens and closes the step windows and turns
// "main" into the HUB at "done".

import { useEffect, useRef, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { useAuth } from '../../auth/useAuth';
import { log } from '../../shell/frontendLog';
import type { OnboardingStep } from '../../shell/mainWindow';

// The tutorial, permissions and update steps have no views or windows in this
// version, so a signed-in user goes straight on to the HUB.
const AFTER_SIGN_IN: OnboardingStep = 'done';

export interface LoadingScreenProps {
  onStepChange: (step: OnboardingStep) => void;
}

export function LoadingScreen({ onStepChange }: LoadingScreenProps) {
  const { isAuthenticated, isLoading } = useAuth();
  const [step, setStep] = useState<OnboardingStep>('loading');
  const report = useRef(onStepChange);

  useEffect(() => {
    report.current = onStepChange;
  }, [onStepChange]);

  // Reported once per step, whatever the parent's callback identity.
  useEffect(() => {
    report.current(step);
    if (step !== 'loading' && step !== 'done') trackEvent('onboarding.step_reached', { step });
  }, [step]);

  useEffect(() => {
    if (isLoading) return;
    if (step === 'loading') {
      if (!isAuthenticated) {
        log.info('[LoadingScreen] 🔐 Not authenticated, showing sign-in');
        setStep('auth');
      } else {
        setStep(AFTER_SIGN_IN);
      }
    } else if (step === 'auth' && isAuthenticated) {
      log.info('[LoadingScreen] ✅ Auth resolved while on auth step, continuing');
      setStep(AFTER_SIGN_IN);
    }
  }, [step, isAuthenticated, isLoading]);

  // Nothing is drawn in "main": the sign-in view is the window "auth", which
  // the root opens and closes.
  return null;
}
