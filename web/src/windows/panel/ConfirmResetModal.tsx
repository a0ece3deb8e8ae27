// A confirmation over the whole window. While it is open the page behind it
// does not scroll, and Escape closes it unless the caller forbids that.

import { useEffect, useId } from 'react';
import { useI18n } from '../../i18n/useI18n';

export interface ConfirmResetModalProps {
  isOpen: boolean;
  onClose: () => void;
  onConfirm: () => void;
  title: string;
  message: string;
  confirmLabel?: string;
  /** False while the work the dialog started must not be dismissed. */
  closeOnEscape?: boolean;
}

export function ConfirmResetModal({
  isOpen,
  onClose,
  onConfirm,
  title,
  message,
  confirmLabel,
  closeOnEscape = true,
}: ConfirmResetModalProps) {
  const { t, tc } = useI18n();
  const titleId = useId();

  useEffect(() => {
    if (!isOpen) return;
    const body = document.body;
    const previous = body.style.overflow;
    body.style.overflow = 'hidden';
    return () => {
      body.style.overflow = previous;
    };
  }, [isOpen]);

  useEffect(() => {
    if (!isOpen || !closeOnEscape) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      // Taken: the panel behind closes on the next Escape, not on this one.
      event.preventDefault();
      onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [isOpen, closeOnEscape, onClose]);

  if (!isOpen) return null;
  return (
    <div className="fixed inset-0 z-[900] flex items-center justify-center bg-[var(--theme-overlay)] p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="glass-card flex w-full max-w-sm flex-col gap-3 rounded-2xl p-5 text-[var(--theme-text)] shadow-xl"
      >
        <h2 id={titleId} className="text-base font-semibold">
          {title}
        </h2>
        <p className="text-sm text-[var(--theme-text-secondary)]">{message}</p>
        <div className="mt-2 flex justify-end gap-2">
          <button
            type="button"
            data-action="cancel"
            onClick={onClose}
            className="rounded-full bg-[var(--button-pill-bg)] px-4 py-1.5 text-sm text-[var(--theme-text)]"
          >
            {tc('cancel')}
          </button>
          <button
            type="button"
            data-action="confirm"
            onClick={() => {
              onConfirm();
              onClose();
            }}
            className="rounded-full bg-[var(--theme-error)] px-4 py-1.5 text-sm font-medium text-white"
          >
            {confirmLabel ?? t('settings', 'confirm_reset_button', 'Reset')}
          </button>
        </div>
      </div>
    </div>
  );
}
