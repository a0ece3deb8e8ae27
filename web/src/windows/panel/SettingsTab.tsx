// The Settings tab: every control applies at once through the settings store;
// there is no save button.

import { AppWindow, FileText, FileUp, Mic, StickyNote, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/Select';
import { format, lookup } from '../../i18n/i18n';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { CC_BY_3_URL, NEW_ISSUE_URL, SUPPORT_EMAIL, WEBSITE_URL } from '../../shell/productLinks';
import { AppInfoService } from '../../shell/services/appInfo';
import { DocumentsService, type ResumeStatus } from '../../shell/services/documents';
import { NotchService } from '../../shell/services/notch';
import { SettingsService, type SetAsideFile } from '../../shell/services/settings';
import { UpdaterService } from '../../shell/services/updater';
import { WindowsService } from '../../shell/services/windows';
import { useSubscriptions } from '../../shell/subscriptions';
import { useToast } from '../../shell/toast/toastContext';
import { useSettingsStore, type NotchNotificationMode } from '../../stores/settingsStore';
import { AppAppearanceSettings } from './AppAppearanceSettings';
import { ConfirmResetModal } from './ConfirmResetModal';
import { GeneralSection } from './GeneralSection';
import { ResetSection } from './ResetSection';
import { SettingRow } from './SettingRow';
import { SettingsSection } from './SettingsSection';
import { Switch } from './Switch';

/** The practice avatar's head model, credited once the model ships with the app. */
export const HEAD_MODEL_CREDIT: { title: string; author: string } | null = null;

const BUG_BODY = [
  '## Describe the bug',
  '',
  '## Steps to reproduce',
  '1.',
  '2.',
  '3.',
  '',
  '## Expected behavior',
  '',
  '## Actual behavior',
  '',
  '## Environment',
  '- App version:',
  '- OS:',
  '',
  '## Logs / screenshots',
  '',
  '## Additional context',
  '',
].join('\n');

const FEEDBACK_BODY = [
  'Hi Vorn team,',
  '',
  'I wanted to share feedback about the app:',
  '',
  'What I liked:',
  '',
  'What could be improved:',
  '',
  'My idea / suggestion:',
  '',
  'App version:',
  'OS:',
  '',
  'Thanks,',
].join('\n');

export function bugReportUrl(): string {
  const query = new URLSearchParams({ title: '[Bug] ', labels: 'bug', body: BUG_BODY });
  return NEW_ISSUE_URL + '?' + query.toString();
}

export function feedbackMailUrl(): string {
  return (
    'mailto:' +
    SUPPORT_EMAIL +
    '?subject=' +
    encodeURIComponent('[Vorn] Feedback') +
    '&body=' +
    encodeURIComponent(FEEDBACK_BODY)
  );
}

const errorText = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : '';

const PILL = 'flex items-center gap-1.5 rounded-full bg-[var(--button-pill-bg)] px-3 py-1.5 text-xs font-medium text-[var(--theme-text)] disabled:opacity-60';

function useUpdateRow() {
  const { t, language } = useI18n();
  const text = (key: string, english: string) => t('settings', key, english);
  const [checking, setChecking] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [progress, setProgress] = useState(0);
  const [version, setVersion] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const textRef = useRef(text);
  textRef.current = text;

  useSubscriptions(
    (add) => {
      add(
        UpdaterService.onProgress((value) => {
          const p = Math.min(100, Math.max(0, value));
          setDownloading(true);
          setProgress(p);
          setStatus(textRef.current('update_downloading_status', 'Downloading update… {{percent}}%').replace('{{percent}}', String(Math.round(p))));
        }),
        'update:progress',
      );
      add(
        UpdaterService.onReady(() => {
          setDownloading(false);
          setProgress(100);
          setStatus(textRef.current('update_ready_status', 'Update installed. Please restart to apply.'));
        }),
        'update:ready',
      );
    },
    [language],
  );

  const check = async () => {
    setError(null);
    setChecking(true);
    setStatus(text('checking_updates_status', 'Checking for updates…'));
    try {
      const result = await UpdaterService.checkForUpdate();
      if (result?.available && result.version) {
        setVersion(result.version);
        setStatus(text('update_available_status', 'Update available: v{{version}}').replace('{{version}}', result.version));
      } else {
        setVersion(null);
        setStatus(text('update_not_available_status', 'Your app is up to date.'));
      }
    } catch (e) {
      setError(errorText(e) || text('update_check_error_status', 'Unable to check for updates.'));
    } finally {
      setChecking(false);
    }
  };

  const download = async () => {
    setError(null);
    setDownloading(true);
    setProgress(0);
    setStatus(text('update_start_download_status', 'Starting download…'));
    try {
      await UpdaterService.installUpdate();
    } catch (e) {
      setDownloading(false);
      setError(errorText(e) || text('update_download_error_status', 'Download failed.'));
    }
  };

  const description = error ?? status ?? text('updates_help', 'Automatically check for and install updates');
  const button =
    version === null
      ? {
          label: checking ? text('checking_updates_btn', 'Checking...') : text('check_updates_btn', 'Check for updates'),
          disabled: checking,
          run: check,
          action: 'check-updates',
        }
      : {
          label: downloading
            ? text('downloading_update_btn', 'Downloading...') + ' ' + Math.round(progress) + '%'
            : text('download_update_btn', 'Download Update'),
          disabled: downloading,
          run: download,
          action: 'download-update',
        };
  return { description, button, hasError: error !== null };
}

export function SettingsTab() {
  const { t } = useI18n();
  const text = (key: string, english: string) => t('settings', key, english);
  const toast = useToast();
  const enableNotifications = useSettingsStore((s) => s.enableNotifications);
  const setEnableNotifications = useSettingsStore((s) => s.setEnableNotifications);
  const setAppLanguage = useSettingsStore((s) => s.setAppLanguage);
  const resetSettings = useSettingsStore((s) => s.resetSettings);
  const autoDeleteDays = useSettingsStore((s) => s.autoDeleteDays);
  const setAutoDeleteDays = useSettingsStore((s) => s.setAutoDeleteDays);
  const notchMode = useSettingsStore((s) => s.notchNotificationMode);
  const setNotchMode = useSettingsStore((s) => s.setNotchNotificationMode);
  const [hasNotch, setHasNotch] = useState(false);
  const [resetOpen, setResetOpen] = useState(false);
  const [resume, setResume] = useState<ResumeStatus | null>(null);
  const [uploading, setUploading] = useState(false);
  const [setAside, setSetAside] = useState<SetAsideFile[]>([]);
  const update = useUpdateRow();

  useEffect(() => {
    let live = true;
    NotchService.hasNotch()
      .then((notch) => live && setHasNotch(notch === true))
      .catch(() => undefined);
    DocumentsService.getStatus()
      .then((status) => live && setResume(status ?? null))
      .catch(() => live && setResume(null));
    SettingsService.getSettings()
      .then((loaded) => live && setSetAside(Array.isArray(loaded?.setAsideFiles) ? loaded.setAsideFiles : []))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const open = (url: string) => {
    AppInfoService.openExternal(url).catch((error: unknown) => {
      log.warn('open external link', { error: String(error) });
    });
  };

  const toggleNotifications = async (flag: boolean) => {
    const saved = await setEnableNotifications(flag);
    if (saved === false) toast.error(text('toast_notifications_update_failed', 'Unable to update notifications setting.'));
  };

  const upload = async () => {
    setUploading(true);
    try {
      const status = await DocumentsService.pickAndUpload();
      if (status) {
        setResume(status);
        toast.success(text('resume_upload_success', 'Resume uploaded.'));
      }
    } catch (error) {
      toast.error(errorText(error) || text('resume_upload_failed', "Couldn't read that file. Try a different PDF or Word document."));
    } finally {
      setUploading(false);
    }
  };

  const remove = async () => {
    try {
      await DocumentsService.clear();
      setResume(null);
      toast.success(text('resume_remove_success', 'Resume removed.'));
    } catch {
      toast.error(text('resume_remove_failed', "Couldn't remove the resume."));
    }
  };

  const reset = useCallback(async () => {
    try {
      const ok = await resetSettings();
      setAppLanguage('en');
      // Told in the language the reset just chose.
      const now = (key: string, english: string) => lookup(useSettingsStore.getState().appLanguage, 'settings', key, english);
      if (ok) toast.success(now('toast_reset_success', 'Settings reset to defaults.'));
      else toast.error(now('toast_reset_failed', 'Unable to reset all settings.'));
    } catch {
      toast.error(t('settings', 'toast_reset_failed_now', 'Unable to reset settings right now.'));
    }
  }, [resetSettings, setAppLanguage, toast, t]);

  const uploadLabel = uploading ? text('resume_uploading_btn', 'Uploading...') : null;

  return (
    <div data-view="settings-tab" className="flex flex-col gap-6">
      {setAside.length > 0 && (
        <p
          role="status"
          data-view="set-aside-notice"
          className="rounded-lg border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-sm text-[var(--theme-text)]"
        >
          {format(
            text(
              'set_aside_notice',
              'Some of your saved settings could not be read. Vorn kept the damaged file as {{files}} and uses the default values where needed.',
            ),
            { files: setAside.map((f) => f.movedTo).join(', ') },
          )}
        </p>
      )}
      <GeneralSection>
        <SettingRow label={text('notifications', 'Notifications')} description={text('notifications_help', 'Show system notifications for important events')}>
          <Switch
            checked={enableNotifications}
            onChange={(flag) => void toggleNotifications(flag)}
            label={text('notifications', 'Notifications')}
            action="notifications"
          />
        </SettingRow>
        {hasNotch && enableNotifications && (
          <SettingRow
            label={text('notch_notification_style', 'Notification style')}
            description={text('notch_notification_style_help', 'Your Mac has a notch — choose where notifications appear.')}
          >
            <Select value={notchMode} onValueChange={(mode) => setNotchMode(mode as NotchNotificationMode)}>
              <SelectTrigger size="sm" className="w-40" aria-label={text('notch_notification_style', 'Notification style')}>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="notch">{text('notch_notification_mode_notch', 'Dynamic Island only')}</SelectItem>
                <SelectItem value="inApp">{text('notch_notification_mode_inapp', 'In-app only')}</SelectItem>
                <SelectItem value="both">{text('notch_notification_mode_both', 'Both')}</SelectItem>
              </SelectContent>
            </Select>
          </SettingRow>
        )}
      </GeneralSection>

      <SettingsSection title={text('group_listen', 'Listen')} icon={<Mic className="size-4" aria-hidden="true" />}>
        <SettingRow
          label={text('resume_title', 'Resume / CV')}
          description={text('resume_help', 'Your CV is read only in the Interview and Meeting modes.')}
        >
          {resume ? (
            <>
              <span className="flex max-w-44 items-center gap-1 truncate rounded-full bg-[var(--button-pill-bg)] px-2 py-1 text-xs text-[var(--theme-text)]">
                <FileText className="size-3.5 shrink-0" aria-hidden="true" />
                <span className="truncate" data-resume-name>
                  {resume.fileName}
                </span>
              </span>
              <button type="button" data-action="resume-replace" disabled={uploading} onClick={() => void upload()} className={PILL}>
                {uploadLabel ?? text('resume_replace_btn', 'Replace')}
              </button>
              <button
                type="button"
                data-action="resume-remove"
                aria-label={text('resume_remove_btn', 'Remove')}
                title={text('resume_remove_btn', 'Remove')}
                onClick={() => void remove()}
                className={PILL}
              >
                <Trash2 className="size-3.5" aria-hidden="true" />
              </button>
            </>
          ) : (
            <button type="button" data-action="resume-upload" disabled={uploading} onClick={() => void upload()} className={PILL}>
              <FileUp className="size-3.5" aria-hidden="true" />
              {uploadLabel ?? text('resume_upload_btn', 'Upload resume')}
            </button>
          )}
        </SettingRow>
      </SettingsSection>

      <SettingsSection title={text('group_notes', 'Notes')} icon={<StickyNote className="size-4" aria-hidden="true" />}>
        <SettingRow
          label={text('auto_delete_notes', 'Auto-delete notes')}
          description={text(
            'auto_delete_help',
            'Notes generated by Listen are deleted after this time, unless they are in your favorites. Notes you write yourself are always kept.',
          )}
        >
          <Select value={String(autoDeleteDays)} onValueChange={(days) => setAutoDeleteDays(Number.parseInt(days, 10))}>
            <SelectTrigger size="sm" className="w-40" data-action="auto-delete" aria-label={text('auto_delete_notes', 'Auto-delete notes')}>
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value="0">{text('never_manual', 'Never (manual)')}</SelectItem>
              <SelectItem value="7">{text('after_7_days', 'After 7 days')}</SelectItem>
              <SelectItem value="30">{text('after_30_days', 'After 30 days')}</SelectItem>
              <SelectItem value="90">{text('after_90_days', 'After 3 months')}</SelectItem>
            </SelectContent>
          </Select>
        </SettingRow>
      </SettingsSection>

      <SettingsSection title={text('group_app', 'Application')} icon={<AppWindow className="size-4" aria-hidden="true" />}>
        <AppAppearanceSettings bare />
        <SettingRow label={text('app_updates', 'App Updates')} description={update.description}>
          <button
            type="button"
            data-action={update.button.action}
            disabled={update.button.disabled}
            onClick={() => void update.button.run()}
            className={PILL}
          >
            {update.button.label}
          </button>
        </SettingRow>
        <SettingRow label={text('about_support_title', 'About & Support')} description={text('about_support_help', 'Website, bug reports, and feedback.')}>
          <div className="flex flex-wrap justify-end gap-1.5">
            <button type="button" data-action="open-website" onClick={() => open(WEBSITE_URL)} className={PILL}>
              {text('open_website_btn', 'Open website')}
            </button>
            <button
              type="button"
              data-action="whats-new"
              onClick={() => {
                WindowsService.openWhatsNewWindow().catch((error: unknown) => {
                  log.warn('open whats new', { error: String(error) });
                });
              }}
              className={PILL}
            >
              {text('whats_new_btn', 'What’s new')}
            </button>
            <button type="button" data-action="report-bug" onClick={() => open(bugReportUrl())} className={PILL}>
              {text('report_bug_btn', 'Report bug')}
            </button>
            <button type="button" data-action="send-feedback" onClick={() => open(feedbackMailUrl())} className={PILL}>
              {text('send_feedback_btn', 'Send feedback')}
            </button>
          </div>
        </SettingRow>
        {HEAD_MODEL_CREDIT && (
          <p className="pt-2 text-xs text-[var(--theme-text-secondary)]">
            {text('credits_head', '3D face (modified):')} {HEAD_MODEL_CREDIT.title} — {HEAD_MODEL_CREDIT.author}{' '}
            <button type="button" onClick={() => open(CC_BY_3_URL)} className="underline">
              CC BY 3.0
            </button>
          </p>
        )}
      </SettingsSection>

      <ResetSection topBorder={false} onReset={() => setResetOpen(true)} />
      <ConfirmResetModal
        isOpen={resetOpen}
        onClose={() => setResetOpen(false)}
        onConfirm={() => void reset()}
        title={text('confirm_global_reset_title', 'Reset settings')}
        message={text(
          'confirm_global_reset_message',
          'Are you sure you want to reset all settings to default values? This action is irreversible.',
        )}
        confirmLabel={text('confirm_reset_button', 'Reset')}
      />
    </div>
  );
}
