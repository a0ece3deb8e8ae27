import { useCallback } from 'react';
import { log } from '../../shell/frontendLog';
import { OnboardingService } from '../../shell/services/onboarding';
import { WindowsService } from '../../shell/services/windows';
import { UpdateComponent } from './UpdateComponent';

/** The window "update": shows itself when there is an update, else lets the onboarding go on. */
export function UpdateWindowRoute() {
  const onFound = useCallback(() => {
    OnboardingService.notifyUpdateFound().catch((e: unknown) => log.error('❌ Failed to emit update:found', { error: String(e) }));
    WindowsService.showUpdateWindow().catch((e: unknown) =>
      log.error('❌ Failed to show update window', { error: String(e) }),
    );
  }, []);
  const onDone = useCallback(() => {
    OnboardingService.notifyUpdateComplete().catch((e: unknown) =>
      log.error('❌ Failed to emit update:onboarding-complete', { error: String(e) }),
    );
  }, []);
  return <UpdateComponent onUpdateFound={onFound} onNoUpdate={onDone} onContinueWithoutUpdate={onDone} />;
}
