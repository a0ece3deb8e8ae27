// The private cursor's status as the HUB shows it. Replies and events can
// arrive in any order: a status is taken only when its revision is at least
// the one held, so a late reply never undoes a newer event.

import { useCallback, useEffect, useRef, useState } from 'react';
import { CursorPrivateService, type CursorPrivateStatus } from '../../shell/services/cursorPrivate';

const INITIAL: CursorPrivateStatus = { supported: false, enabled: false, error: null, revision: -1 };

export function usePrivateCursor() {
  const [status, setStatus] = useState<CursorPrivateStatus>(INITIAL);
  const [busy, setBusy] = useState(false);
  const mounted = useRef(false);
  const running = useRef(false);

  const accept = useCallback((next: CursorPrivateStatus | null) => {
    if (!mounted.current || typeof next?.revision !== 'number') return;
    setStatus((held) => (next.revision >= held.revision ? next : held));
  }, []);

  useEffect(() => {
    mounted.current = true;
    let stop: (() => void) | null = null;
    CursorPrivateService.onChanged(accept).then(
      (unlisten) => {
        if (!mounted.current) {
          unlisten();
          return;
        }
        stop = unlisten;
        CursorPrivateService.status().then(accept, () => {});
      },
      () => {},
    );
    return () => {
      mounted.current = false;
      stop?.();
    };
  }, [accept]);

  const toggle = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      accept(await CursorPrivateService.toggle());
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  }, [accept]);

  return { status, busy, toggle };
}
