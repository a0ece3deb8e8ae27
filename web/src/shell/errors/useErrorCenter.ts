import { useCallback, useEffect, useMemo, useState } from 'react';
import { errorCenter as defaultCenter, type ErrorCenter, type ErrorRecord } from './errorCenter';

const MAX_ERRORS = 50;

export function useErrorCenter(center: ErrorCenter = defaultCenter) {
  const [errors, setErrors] = useState<ErrorRecord[]>(() => center.getErrors());
  const [latestError, setLatestError] = useState<ErrorRecord | null>(null);

  useEffect(
    () =>
      center.onError((record, notice) => {
        setErrors((list) => [record, ...list].slice(0, MAX_ERRORS));
        if (notice.showToUser) setLatestError(record);
      }),
    [center],
  );

  const clearLatestError = useCallback(() => setLatestError(null), []);
  const clearErrors = useCallback(() => {
    center.clearErrors();
    setErrors([]);
    setLatestError(null);
  }, [center]);

  const reports = useMemo(
    () => ({
      networkError: center.networkError.bind(center),
      permissionError: center.permissionError.bind(center),
      audioError: center.audioError.bind(center),
      apiError: center.apiError.bind(center),
      storageError: center.storageError.bind(center),
      validationError: center.validationError.bind(center),
      criticalError: center.criticalError.bind(center),
    }),
    [center],
  );

  return {
    errors,
    latestError,
    clearLatestError,
    clearErrors,
    hasErrors: errors.length > 0,
    hasCriticalErrors: errors.some((e) => e.severity === 'critical'),
    hasHighSeverityErrors: errors.some((e) => e.severity === 'high' || e.severity === 'critical'),
    ...reports,
  };
}
