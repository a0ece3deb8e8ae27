export interface EmptyStateProps {
  title: string;
  description?: string;
  actionLabel?: string;
  onAction?: () => void;
  helperText?: string;
  className?: string;
}

export function EmptyState({ title, description, actionLabel, onAction, helperText, className = '' }: EmptyStateProps) {
  return (
    <div className={`flex flex-col items-center gap-2 px-4 py-6 text-center text-[var(--theme-text)] ${className}`}>
      <p className="text-sm font-semibold">{title}</p>
      {description && <p className="text-xs text-[var(--theme-text-secondary)]">{description}</p>}
      {actionLabel && onAction && (
        <button
          type="button"
          onClick={onAction}
          className="mt-1 w-full rounded-full bg-[var(--button-pill-active-bg)] px-4 py-1.5 text-sm font-medium text-[var(--button-pill-active-fg)]"
        >
          {actionLabel}
        </button>
      )}
      {helperText && <p className="text-xs text-[var(--theme-text-muted)]">{helperText}</p>}
    </div>
  );
}
