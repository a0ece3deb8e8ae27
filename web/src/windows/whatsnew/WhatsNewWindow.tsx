// The what's-new window: presents the current edition once. Showing it is
// enough to mark it seen.

import { ExternalLink } from 'lucide-react';
import { useEffect } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { CHANGELOG_URL } from '../../shell/productLinks';
import { AppInfoService } from '../../shell/services/appInfo';
import { WindowsService } from '../../shell/services/windows';
import { markWhatsNewSeen } from './whatsNewMarker';

export function WhatsNewWindow() {
  const { t } = useI18n();
  const text = (key: string, english: string) => t('settings', key, english);

  useEffect(() => {
    markWhatsNewSeen();
    trackEvent('whats_new.shown');
  }, []);

  const close = () => {
    WindowsService.closeWhatsNewWindow().catch((error: unknown) => {
      log.warn('close whats new', { error: String(error) });
    });
  };

  const tryIt = async () => {
    trackEvent('whats_new.try_clicked');
    try {
      await WindowsService.openPracticeWindow();
      await WindowsService.closeWhatsNewWindow();
    } catch (error) {
      log.error('open practice from whats new', { error: String(error) });
    }
  };

  const seeAll = () => {
    AppInfoService.openExternal(CHANGELOG_URL).catch((error: unknown) => {
      log.warn('open changelog', { error: String(error) });
    });
  };

  return (
    <div data-view="whatsnew" className="flex h-full w-full flex-col bg-[#f5f5f5] p-6 text-neutral-900">
      <h1 className="text-lg font-semibold">{text('whats_new_title', 'New in Vorn')}</h1>
      <h2 className="mt-4 text-base font-medium">{text('whats_new_practice_title', 'Practice: rehearse out loud')}</h2>
      <p className="mt-2 text-sm text-neutral-600">
        {text(
          'whats_new_practice_body',
          'Run a mock interview or meeting with an AI counterpart, then get a question-by-question review.',
        )}
      </p>
      <div className="mt-auto flex justify-end gap-2">
        <button
          type="button"
          data-action="whatsnew-close"
          onClick={close}
          className="rounded-full bg-neutral-200 px-4 py-1.5 text-sm"
        >
          {text('whats_new_close', 'Close')}
        </button>
        <button
          type="button"
          data-action="whatsnew-try"
          onClick={() => void tryIt()}
          className="rounded-full border border-green-600 px-4 py-1.5 text-sm text-green-700"
        >
          {text('whats_new_try', 'Try it')}
        </button>
      </div>
      <button
        type="button"
        data-action="whatsnew-all"
        onClick={seeAll}
        className="mx-auto mt-3 inline-flex items-center gap-1 text-xs text-neutral-500 underline"
      >
        {text('whats_new_all', 'See all updates')}
        <ExternalLink className="size-3" aria-hidden="true" />
      </button>
    </div>
  );
}
