import { useCallback } from 'react';
import { emit } from '../../shell/ipc';
import { log } from '../../shell/frontendLog';
import { PermissionComponent } from './PermissionComponent';
import { usePermissionsStatus } from './usePermissionsStatus';

/** The window "permissions": tells every window once everything needed is granted. */
export function PermissionsWindowRoute() {
  const { permissions, loading, refresh, canContinue, error } = usePermissionsStatus();
  const onGranted = useCallback(() => {
    emit('permissions:onboarding-complete').catch((e: unknown) => {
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
