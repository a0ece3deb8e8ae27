import { X } from 'lucide-react';
import { useI18n } from '../i18n/useI18n';

// The small "×" that dismisses a toast or a notice.
export function CloseButton({ onClick }: { onClick: () => void }) {
  const { tc } = useI18n();
  return (
    <button
      type="button"
      aria-label={tc('close', 'Close')}
      className="shrink-0 rounded p-0.5 text-[var(--theme-text-secondary)] hover:text-[var(--theme-text)]"
      onClick={onClick}
    >
      <X className="size-4" aria-hidden="true" />
    </button>
  );
}
