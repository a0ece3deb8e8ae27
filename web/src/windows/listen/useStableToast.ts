// The toast calls as one object that keeps its identity across renders, so the
// callbacks and effects built on it do not start over on every render.

import { useMemo, useRef } from 'react';
import { useToast } from '../../shell/toast/toastContext';

export function useStableToast(): ReturnType<typeof useToast> {
  const current = useToast();
  const latest = useRef(current);
  latest.current = current;
  return useMemo(
    () => ({
      success: (...args: Parameters<typeof current.success>) => latest.current.success(...args),
      error: (...args: Parameters<typeof current.error>) => latest.current.error(...args),
      warning: (...args: Parameters<typeof current.warning>) => latest.current.warning(...args),
      info: (...args: Parameters<typeof current.info>) => latest.current.info(...args),
    }),
    [],
  );
}
