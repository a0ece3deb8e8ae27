// The head beside the live session. Software GL and a missing head model show
// the text logo, with a button to try the face again.

import { useEffect, useState, type RefObject } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { AsciiLogo } from '../../components/AsciiLogo';
import { log } from '../../shell/frontendLog';

export type AvatarState = 'idle' | 'speaking' | 'thinking' | 'listening';
export type AvatarFailure = 'webgl' | 'software' | 'model' | 'slow';

const SOFTWARE = /swiftshader|llvmpipe|softpipe|software|basic render|warp/i;

export function isSoftwareRenderer(...names: (string | null | undefined)[]): boolean {
  return names.some((name) => typeof name === 'string' && SOFTWARE.test(name));
}

/** WebGL's unmasked renderer name, or null without WebGL. */
function webglRenderer(): string | null {
  try {
    const canvas = document.createElement('canvas');
    const gl = canvas.getContext('webgl2') ?? canvas.getContext('webgl');
    if (!gl) return null;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : String(gl.getParameter(gl.RENDERER));
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return name;
  } catch {
    return null;
  }
}

export const HEAD_MODEL_URL = '/models/head.glb';

/** Why the head cannot be shown here, or null when it can. */
export async function headFailure(): Promise<AvatarFailure | null> {
  const renderer = webglRenderer();
  if (renderer === null) return 'webgl';
  if (isSoftwareRenderer(renderer, window.__VORN_ENV__?.glRenderer)) return 'software';
  try {
    const reply = await fetch(HEAD_MODEL_URL, { method: 'HEAD' });
    if (!reply.ok) return 'model';
  } catch {
    return 'model';
  }
  // The head model is not part of this build: the logo stands in.
  return 'model';
}

export interface AvatarProps {
  state: AvatarState;
  level: RefObject<number>;
  anchor: number;
  active: boolean;
  dim: boolean;
  retryLabel: string;
  /** For tests: decides the failure instead of the probes. */
  probe?: () => Promise<AvatarFailure | null>;
}

export function Avatar({ state, level, anchor, active, dim, retryLabel, probe = headFailure }: AvatarProps) {
  const [failure, setFailure] = useState<AvatarFailure | null>(null);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let live = true;
    void probe().then((reason) => {
      if (!live) return;
      if (reason === null) {
        trackEvent('practice.avatar', { mode: 'head3d' });
        setFailure(null);
        return;
      }
      log.warn('[practice] avatar 3D indisponible, logo de repli (' + reason + ')');
      trackEvent('practice.avatar', { mode: 'logo', reason });
      setFailure(reason);
    });
    return () => {
      live = false;
    };
  }, [probe, attempt]);
  return (
    <div data-view="practice-avatar" data-avatar={failure === null ? 'pending' : 'logo'} data-reason={failure ?? ''} className="relative flex h-full w-full items-center justify-center">
      <AsciiLogo mode={state} level={level} anchor={anchor} active={active} dim={dim} />
      {failure === 'model' || failure === 'slow' ? (
        <button
          type="button"
          data-action="practice-retry-face"
          className="absolute bottom-2 rounded-full px-3 py-1 text-xs text-[var(--theme-text-secondary)]"
          onClick={() => setAttempt((n) => n + 1)}
        >
          {retryLabel}
        </button>
      ) : null}
    </div>
  );
}
