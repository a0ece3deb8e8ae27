import { useEffect, useState } from 'react';
import { NotchService } from '../../shell/services/notch';

/** Whether this screen has a notch panel: false until the core says otherwise, and on any failure. */
export function useHasNotch(): boolean {
  const [hasNotch, setHasNotch] = useState(false);
  useEffect(() => {
    let mounted = true;
    NotchService.hasNotch().then(
      (answer) => {
        if (mounted) setHasNotch(answer === true);
      },
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);
  return hasNotch;
}
