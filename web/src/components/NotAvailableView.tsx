import { useI18n } from '../i18n/useI18n';

/** Stands in for a window whose view this version does not have yet. */
export function NotAvailableView({ view, titleKey }: { view: string; titleKey: string }) {
  const { t, tc } = useI18n();
  return (
    <div data-view={view} className="flex h-full w-full items-start justify-center p-2">
      <div className="glass-card flex w-full max-w-md flex-col items-center gap-1 rounded-2xl px-4 py-3 text-center text-[var(--theme-text)]">
        <h1 className="text-sm font-semibold">{t('windows', titleKey)}</h1>
        <p className="text-sm">{tc('not_available_yet')}</p>
        <p className="text-xs text-[var(--theme-text-secondary)]">{tc('not_available_yet_detail')}</p>
      </div>
    </div>
  );
}
