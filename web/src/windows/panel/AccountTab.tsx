// The account section of the settings panel: replay the welcome screen, and
// sign in or out. A confirmed sign-out closes the panel once the core has
// signed the user out; the main window then goes back to its sign-in step.

import { useCallback, useEffect, useRef, useState } from 'react';
import { LogIn, LogOut, RotateCcw } from 'lucide-react';
import { resetAnalytics, trackEvent } from '../../analytics/analytics';
import { useAuth } from '../../auth/useAuth';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { AuthService } from '../../shell/services/auth';
import { WindowsService } from '../../shell/services/windows';
import { useToast } from '../../shell/toast/toastContext';
import { ConfirmResetModal } from './ConfirmResetModal';
import { SettingRow } from './SettingRow';
import { SettingsSection } from './SettingsSection';

export const PANEL_CLOSE_AFTER_SIGN_OUT_MS = 500;

export interface AccountTabProps {
  /** The settings store's operation; answers false when the welcome screen could not be reopened. */
  restartTutorial: () => Promise<boolean>;
}

const PILL = 'flex items-center gap-1.5 rounded-full px-3 py-1.5 text-xs font-medium disabled:opacity-60';

export function AccountTab({ restartTutorial }: AccountTabProps) {
  const { t } = useI18n();
  const toast = useToast();
  const { isAuthenticated } = useAuth();
  const [signingOut, setSigningOut] = useState(false);
  const [tutorialBusy, setTutorialBusy] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const busy = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const text = (key: string, english: string) => t('settings', key, english);

  const replayWelcome = async () => {
    if (busy.current) return;
    busy.current = true;
    setTutorialBusy(true);
    trackEvent('settings.restart_tutorial_clicked');
    let reopened = false;
    try {
      reopened = await restartTutorial();
    } catch {
      reopened = false;
    }
    if (!reopened) toast.error(text('toast_tutorial_open_failed', 'Unable to open the welcome screen right now.'));
    busy.current = false;
    if (mounted.current) setTutorialBusy(false);
  };

  const signIn = () => {
    AuthService.signIn().catch(() => {
      toast.error(text('toast_signin_failed_now', 'Unable to open sign in flow.'));
    });
  };

  const signOut = async () => {
    setSigningOut(true);
    trackEvent('auth.sign_out_clicked');
    try {
      await AuthService.signOut();
      resetAnalytics();
      // The page may not close its own window; the panel's close command does.
      setTimeout(() => {
        WindowsService.closePanelWindow().catch(() => {});
      }, PANEL_CLOSE_AFTER_SIGN_OUT_MS);
    } catch (error) {
      log.error('[AccountTab] Sign out failed:', undefined, error);
      toast.error(text('toast_signout_failed_now', 'Unable to sign out right now.'));
    }
    if (mounted.current) setSigningOut(false);
  };

  const closeConfirm = useCallback(() => setConfirmOpen(false), []);

  return (
    <>
      <SettingsSection title={text('account', 'Account')}>
        <SettingRow
          label={text('restart_tutorial', 'Replay welcome screen')}
          description={text('restart_tutorial_help', 'Show the welcome screen again.')}
        >
          <button
            type="button"
            data-action="restart-tutorial"
            onClick={() => void replayWelcome()}
            disabled={tutorialBusy}
            className={`${PILL} bg-[var(--button-pill-bg)] text-[var(--theme-text)]`}
          >
            <RotateCcw className="size-3.5" aria-hidden="true" />
            {tutorialBusy ? text('opening_tutorial', 'Opening...') : text('restart_tutorial', 'Replay welcome screen')}
          </button>
        </SettingRow>
        <SettingRow
          label={text('sign_out', 'Sign out')}
          description={text('account_description', 'Manage your user session. Signing out will close all open windows.')}
        >
          {isAuthenticated ? (
            <button
              type="button"
              data-action="sign-out"
              onClick={() => setConfirmOpen(true)}
              disabled={signingOut}
              className={`${PILL} bg-red-500/10 text-[var(--theme-error)]`}
            >
              <LogOut className="size-3.5" aria-hidden="true" />
              {signingOut ? text('signing_out', 'Closing and signing out...') : text('sign_out', 'Sign out')}
            </button>
          ) : (
            <button
              type="button"
              data-action="sign-in"
              onClick={signIn}
              className={`${PILL} bg-[var(--button-pill-active-bg)] text-[var(--button-pill-active-fg)]`}
            >
              <LogIn className="size-3.5" aria-hidden="true" />
              {text('sign_in_btn', 'Sign in')}
            </button>
          )}
        </SettingRow>
      </SettingsSection>
      <ConfirmResetModal
        isOpen={confirmOpen}
        onClose={closeConfirm}
        onConfirm={() => void signOut()}
        title={text('confirm_sign_out_title', 'Confirm sign out')}
        message={text(
          'confirm_sign_out_message',
          'Are you sure you want to sign out? All open windows will be closed and you will need to sign in again to use the application.',
        )}
        confirmLabel={text('confirm_logout_button', 'Sign out')}
        closeOnEscape={!signingOut}
      />
    </>
  );
}
