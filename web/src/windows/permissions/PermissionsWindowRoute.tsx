import { useCallback } from 'react';
import { log } from '../../shell/frontendLog';
import { OnboardingService } from '../../shell/services/onboarding';
import { PermissionComponent } from './PermissionComponent';
import { usePermissionsStatus } from './usePermissionsStatus';

/** The window "permissions": tells every window once everything needed is granted. */
export function PermissionsWindowRoute() {
  const { permissions, loading, refresh, canContinue, error } = usePermissionsStatus();
  const onGranted = useCallback(() => {
    OnboardingService.notifyPermissionsComplete().catch((e: unknown) => {
      log.error('❌ Failed to emit permissions:onboarding-complete', { error: String(e) });
    });
  }, []);
  return (
    <PermissionComponent
      permissions={permissions}
      loading={loading}
      refresh={refresh}
      canContinue={canContinue}
      checkError={error}
      onPermissionsGranted={onGranted}
    />
  );
}
