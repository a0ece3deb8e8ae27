// The update window's state: the check at mount, the prompt, and one install
// at a time. The installed copy restarts on success; a failure leaves the
// prompt with its error and a way on without updating.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { errorCenter } from '../../shell/errors/errorCenter';
import { ErrorToast } from '../../shell/errors/ErrorToast';
import { log } from '../../shell/frontendLog';
import type { UnlistenFn } from '../../shell/services/updater';
import { UpdaterService } from '../../shell/services/updater';
import { withTimeout } from '../../shell/withTimeout';
import { UpdatePromptComponent } from './UpdatePromptComponent';

export const CHECK_TIMEOUT_MS = 7_000;

export interface UpdateInfo {
  version: string;
  releaseNotes: string | null;
}

export interface UpdateComponentProps {
  onUpdateFound: () => void;
  onNoUpdate: () => void;
  /** After a failed install: go on with the onboarding without updating. */
  onContinueWithoutUpdate: () => void;
}

const NO_SPACE = /no space left on device|not enough space on the disk/i;
// The core refuses, before any download, a copy installed by the system or run from a build.
const CANNOT_UPDATE_ITSELF = /cannot update itself/i;

export function UpdateComponent({ onUpdateFound, onNoUpdate, onContinueWithoutUpdate }: UpdateComponentProps) {
  const { t } = useI18n();
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [phase, setPhase] = useState<'checking' | 'prompt' | null>('checking');
  const [downloading, setDownloading] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const installRequested = useRef(false);
  const mounted = useRef(true);
  const subscriptions = useRef<Promise<UnlistenFn[]> | null>(null);
  const callbacks = useRef({ onUpdateFound, onNoUpdate });
  callbacks.current = { onUpdateFound, onNoUpdate };

  // Both subscriptions, or a rejection with none of them left behind.
  const subscribe = useCallback((): Promise<UnlistenFn[]> => {
    const made = Promise.allSettled([
      UpdaterService.onProgress((value) => {
        if (!installRequested.current) return;
        log.info('📥 Download progress:', { value });
        setDownloading(true);
        setProgress(Math.min(100, Math.max(0, Number.isFinite(value) ? value : 0)));
      }),
      UpdaterService.onReady(() => {
        if (!installRequested.current) return;
        setInstalling(true);
        setProgress(100);
      }),
    ]).then((results) => {
      const held = results.flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []));
      const failure = results.find((r) => r.status === 'rejected');
      if (failure) {
        for (const unlisten of held) unlisten();
        throw (failure as PromiseRejectedResult).reason;
      }
      if (!mounted.current) {
        for (const unlisten of held) unlisten();
      }
      return held;
    });
    made.catch((e: unknown) => log.warn('Failed to subscribe to update events', { error: String(e) }));
    subscriptions.current = made;
    return made;
  }, []);

  useEffect(() => {
    mounted.current = true;
    void subscribe();
    return () => {
      mounted.current = false;
      subscriptions.current?.then(
        (held) => held.forEach((unlisten) => unlisten()),
        () => undefined,
      );
    };
  }, [subscribe]);

  useEffect(() => {
    let live = true;
    log.info('🔍 Starting update check...');
    withTimeout(UpdaterService.checkForUpdate(), CHECK_TIMEOUT_MS).then(
      (result) => {
        if (!live) return;
        if (result?.available && result.version) {
          log.info('🔔 Update available:', { version: result.version });
          setUpdate({ version: result.version, releaseNotes: result.body ?? null });
          setPhase('prompt');
          callbacks.current.onUpdateFound();
        } else {
          log.info('✅ No update available, continuing...');
          setPhase(null);
          callbacks.current.onNoUpdate();
        }
      },
      (e: unknown) => {
        if (!live) return;
        log.error('❌ Failed to check for updates:', { error: String(e) });
        setPhase(null);
        callbacks.current.onNoUpdate();
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const install = async () => {
    if (installRequested.current) return;
    installRequested.current = true;
    log.info('⬇️ Starting update download + install...');
    setError(null);
    setDownloading(true);
    setInstalling(false);
    setProgress(0);
    try {
      try {
        await (subscriptions.current ?? subscribe());
      } catch {
        await subscribe().catch(() => undefined);
      }
      if (!mounted.current) return;
      await UpdaterService.installUpdate();
      log.info('🔄 installUpdate requested; waiting for app restart');
    } catch (e) {
      log.error('❌ Failed to install update:', { error: String(e) });
      installRequested.current = false;
      if (!mounted.current) return;
      setDownloading(false);
      setInstalling(false);
      const text = NO_SPACE.test(String(e))
        ? t('errors', 'update_failed_no_space', 'Not enough disk space to install the update. Free up some space and try again.')
        : CANNOT_UPDATE_ITSELF.test(String(e))
          ? t('update_prompt', 'cannot_update_itself', 'This copy of Vorn cannot update itself. Install the new version the way you installed this one.')
          : t('update_prompt', 'failed_retry', 'The update failed. Please try again.');
      setError(text);
      setFailed(true);
      errorCenter.handle(
        { id: `update_install_${Date.now()}`, type: 'update', severity: 'high', message: text, originalError: e, context: {}, timestamp: Date.now(), stack: '' },
        { showToUser: true },
      );
    }
  };

  if (phase !== 'prompt' || update === null) return null;
  return (
    <>
      <UpdatePromptComponent
        version={update.version}
        releaseNotes={update.releaseNotes}
        downloading={downloading}
        installing={installing}
        progress={progress}
        error={error}
        onInstall={() => void install()}
        onContinue={failed && !downloading && !installing ? onContinueWithoutUpdate : undefined}
      />
      <ErrorToast />
    </>
  );
}
