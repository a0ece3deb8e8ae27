import type { ReactNode } from 'react';

export interface SettingsSectionProps {
  title: string;
  icon?: ReactNode;
  children: ReactNode;
}

/** A titled group of setting rows. */
export function SettingsSection({ title, icon, children }: SettingsSectionProps) {
  return (
    <section className="flex flex-col">
      <h2 className="mb-2 flex items-center gap-2 text-sm font-semibold text-[var(--theme-text)]">
        {icon}
        {title}
      </h2>
      <div className="flex flex-col">{children}</div>
    </section>
  );
}
