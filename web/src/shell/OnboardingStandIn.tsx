import { useEffect } from 'react';
import type { OnboardingStep } from './mainWindow';

/**
 * Takes the loading screen's place. None of the onboarding steps has its view
 * or window in this version, so it reports "done" at once and the HUB follows.
 */
export function OnboardingStandIn({ onStep }: { onStep: (step: OnboardingStep) => void }) {
  useEffect(() => {
    onStep('done');
  }, [onStep]);
  return null;
}
