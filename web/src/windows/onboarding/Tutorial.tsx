import { useEffect } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { log } from '../../shell/frontendLog';
import { Welcome } from './Welcome';

export interface TutorialProps {
  isVisible: boolean;
  onComplete: () => void;
  onSkip: () => void;
  allowSkip?: boolean;
}

const STEP = { stepId: 'wake', stepIndex: 0, totalSteps: 1 };

/** The tutorial: one step, the welcome. */
export function Tutorial({ isVisible, onComplete, onSkip, allowSkip = true }: TutorialProps) {
  useEffect(() => {
    if (isVisible) trackEvent('tutorial.step_viewed', STEP);
  }, [isVisible]);

  if (!isVisible) return null;
  const next = () => {
    log.info('🎓 Tutorial completed');
    trackEvent('tutorial.completed', { totalSteps: STEP.totalSteps });
    onComplete();
  };
  const skip = () => {
    log.info('⏭️ Tutorial skipped');
    trackEvent('tutorial.skipped', STEP);
    onSkip();
  };
  return <Welcome onNext={next} onSkip={skip} allowSkip={allowSkip} />;
}
