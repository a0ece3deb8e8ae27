import { RotateCcw } from 'lucide-react';
import { useI18n } from '../../i18n/useI18n';

export interface ResetSectionProps {
  onReset: () => void;
  title?: string;
  subtitle?: string;
  buttonLabel?: string;
  variant?: 'destructive' | 'secondary';
  topBorder?: boolean;
}

/** A titled reset button; destructive unless told otherwise. */
export function ResetSection({ onReset, title, subtitle, buttonLabel, variant = 'destructive', topBorder = true }: ResetSectionProps) {
  const { t } = useI18n();
  const look =
    variant === 'destructive'
      ? 'bg-[var(--theme-error)] text-white'
      : 'bg-[var(--button-pill-bg)] text-[var(--theme-text)]';
  return (
    <div
      className={`flex items-center justify-between gap-4 py-3 ${topBorder ? 'border-t border-[var(--theme-border)]' : ''}`}
    >
      <div className="flex min-w-0 flex-col gap-0.5">
        <span className="text-sm font-semibold text-[var(--theme-text)]">
          {title ?? t('settings', 'reset_params_title', 'Reset settings')}
        </span>
        <span className="text-xs text-[var(--theme-text-secondary)]">
          {subtitle ?? t('settings', 'reset_params_subtitle', 'This action will reset all settings to their default values.')}
        </span>
      </div>
      <button
        type="button"
        data-action="reset-settings"
        onClick={onReset}
        className={`flex shrink-0 items-center gap-1.5 rounded-full px-3 py-1.5 text-xs font-medium ${look}`}
      >
        <RotateCcw className="size-3.5" aria-hidden="true" />
        {buttonLabel ?? t('settings', 'reset_params', 'Restore defaults')}
      </button>
    </div>
  );
}
