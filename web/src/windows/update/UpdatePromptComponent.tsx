// The card of the update window, on a light, solid window.

import { AlertCircle, Info, Loader2 } from 'lucide-react';
import { VornBrand } from '../../components/VornBrand';
import { format } from '../../i18n/i18n';
import { useI18n } from '../../i18n/useI18n';

export interface UpdatePromptProps {
  version: string;
  releaseNotes: string | null;
  downloading: boolean;
  installing: boolean;
  progress: number;
  error: string | null;
  onInstall: () => void;
  /** Shown only after a failed install. */
  onContinue?: (() => void) | undefined;
}

/** Release notes as plain text, at most three lines. */
export function notesPreview(notes: string): string {
  return notes.split(/\r?\n/).slice(0, 3).join('\n');
}

export function UpdatePromptComponent({
  version,
  releaseNotes,
  downloading,
  installing,
  progress,
  error,
  onInstall,
  onContinue,
}: UpdatePromptProps) {
  const { t } = useI18n();
  const text = (key: string, english: string) => t('update_prompt', key, english);
  const busy = downloading || installing;
  const percent = Math.round(progress);
  const description = installing
    ? text('installing_description', 'Download complete. Installing the update; Vorn will restart automatically.')
    : downloading
      ? format(text('downloading_description', 'Downloading... {{progress}}%'), { progress: String(percent) })
      : text('available_description', 'A new update is ready to install. Improve performance, security, and features.');
  const label = installing
    ? text('installing_label', 'Installing…')
    : downloading
      ? text('downloading_cta', 'Downloading...')
      : text('download_update', 'Download update');

  return (
    <div data-view="update" className="flex h-full w-full flex-col items-center gap-5 overflow-y-auto bg-[#f5f5f5] px-8 py-8 text-neutral-900">
      <div className="flex flex-col items-center gap-2">
        <VornBrand slide color="#171717" />
        <p className="text-sm text-neutral-600">{text('subtitle', 'A new version is ready for you.')}</p>
      </div>

      <div className="flex h-[200px] w-full flex-col justify-between rounded-2xl border border-neutral-200 bg-white p-5 shadow-sm">
        <div className="flex flex-col gap-1">
          <h1 className="text-lg font-semibold">{format(text('available_title', 'Vorn v{{version}} available'), { version })}</h1>
          <p data-role="description" className="text-sm text-neutral-600">{description}</p>
        </div>
        {downloading && !installing && (
          <div className="flex flex-col gap-1">
            <span className="text-xs text-neutral-500">{text('downloading_bar_label', 'Downloading update...')}</span>
            <div
              role="progressbar"
              aria-label={text('downloading_bar_label', 'Downloading update...')}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent}
              className="h-2 w-full overflow-hidden rounded-full bg-neutral-200"
            >
              <div className="h-full bg-neutral-700 transition-all" style={{ width: `${percent}%` }} />
            </div>
          </div>
        )}
        <button
          type="button"
          data-action="download-update"
          disabled={busy}
          onClick={onInstall}
          className={`inline-flex items-center justify-center gap-2 rounded-xl px-4 py-2 text-sm font-medium ${
            busy ? 'cursor-not-allowed bg-neutral-200 text-neutral-500' : 'bg-neutral-200 text-neutral-900 shadow hover:bg-neutral-300'
          }`}
        >
          {busy && <Loader2 aria-hidden className="h-4 w-4 animate-spin" />}
          {label}
        </button>
      </div>

      {error !== null && (
        <div role="alert" className="flex w-full items-start gap-2 rounded-xl border border-red-200 bg-red-50 p-3 text-sm text-red-700">
          <AlertCircle aria-hidden className="mt-0.5 h-4 w-4 shrink-0" />
          <span>{error}</span>
        </div>
      )}

      {onContinue && (
        <button
          type="button"
          data-action="continue-without-update"
          onClick={onContinue}
          className="rounded-xl px-4 py-2 text-sm text-neutral-700 underline hover:text-neutral-900"
        >
          {text('continue_without_update', 'Continue without updating')}
        </button>
      )}

      {releaseNotes && !downloading && (
        <div className="w-full">
          <h2 className="mb-1 text-sm font-semibold">{text('whats_new', "What's New")}</h2>
          <p data-role="release-notes" className="line-clamp-3 whitespace-pre-line text-sm text-neutral-600">
            {notesPreview(releaseNotes)}
          </p>
        </div>
      )}

      {!busy && (
        <p className="flex items-center gap-2 text-xs text-neutral-500">
          <Info aria-hidden className="h-4 w-4" />
          {text('restart_notice', 'Vorn will install the update and restart automatically.')}
        </p>
      )}
    </div>
  );
}
