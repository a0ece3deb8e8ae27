import type { ReactNode } from 'react';

export interface SettingRowProps {
  label: string;
  description?: string;
  /** The control drawn on the right. */
  children?: ReactNode;
}

export function SettingRow({ label, description, children }: SettingRowProps) {
  return (
    <div className="flex items-center justify-between gap-4 border-t border-[var(--theme-border)] py-3">
      <div className="flex min-w-0 flex-col gap-0.5">
        <span className="text-sm text-[var(--theme-text)]">{label}</span>
        {description !== undefined && (
          <span className="text-xs text-[var(--theme-text-secondary)]">{description}</span>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </div>
  );
}
