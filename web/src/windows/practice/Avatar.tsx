// The head beside the session, loaded lazily. When it cannot run (no WebGL,
// software GL, no model, too slow) the animated text logo stands in, with a
// button that mounts the head again.

import { lazy, Suspense, useCallback, useState, type ComponentType, type RefObject } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { AsciiLogo } from '../../components/AsciiLogo';
import { log } from '../../shell/frontendLog';
import { isSoftwareRenderer, type AvatarFailure, type AvatarState } from './avatarKinds';
import type { HeadAvatarProps } from './HeadAvatar';

export { isSoftwareRenderer, type AvatarFailure, type AvatarState };

const LazyHead = lazy(() => import('./HeadAvatar'));

export interface AvatarProps {
  state: AvatarState;
  level: RefObject<number>;
  anchor: number;
  active: boolean;
  dim: boolean;
  retryLabel: string;
  /** For tests: the head component in place of the lazily loaded one. */
  head?: ComponentType<HeadAvatarProps>;
}

export function Avatar({ state, level, anchor, active, dim, retryLabel, head }: AvatarProps) {
  const [failure, setFailure] = useState<AvatarFailure | null>(null);
  const [mount, setMount] = useState(0);
  const Head = head ?? LazyHead;
  const onReady = useCallback(() => trackEvent('practice.avatar', { mode: 'head3d' }), []);
  const onFail = useCallback((reason: AvatarFailure) => {
    log.warn('[practice] avatar 3D indisponible, logo de repli (' + reason + ')');
    trackEvent('practice.avatar', { mode: 'logo', reason });
    setFailure(reason);
  }, []);
  return (
    <div
      data-view="practice-avatar"
      data-avatar={failure === null ? 'head' : 'logo'}
      data-reason={failure ?? ''}
      className="relative flex h-full w-full items-center justify-center"
    >
      {failure === null ? (
        <Suspense fallback={null}>
          <Head key={mount} state={state} levelRef={level} anchor={anchor} active={active} dim={dim} onReady={onReady} onFail={onFail} />
        </Suspense>
      ) : (
        <>
          <AsciiLogo mode={state} level={level} anchor={anchor} active={active} dim={dim} />
          <button
            type="button"
            data-action="practice-retry-face"
            className="absolute bottom-2 rounded-full px-3 py-1 text-xs text-[var(--theme-text-secondary)]"
            onClick={() => {
              setFailure(null);
              setMount((n) => n + 1);
            }}
          >
            {retryLabel}
          </button>
        </>
      )}
    </div>
  );
}
