import { useRef, type KeyboardEvent } from 'react';

export interface PracticeTab {
  id: string;
  label: string;
}

/** A tab strip: only the selected tab is focusable; the arrows wrap and move the focus. */
export function PracticeTabs({
  tabs,
  value,
  onChange,
  label,
}: {
  tabs: PracticeTab[];
  value: string;
  onChange: (id: string) => void;
  label: string;
}) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return;
    event.preventDefault();
    const index = Math.max(0, tabs.findIndex((tab) => tab.id === value));
    const next = (index + (event.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length;
    onChange(tabs[next]!.id);
    refs.current[next]?.focus();
  };
  return (
    <div role="tablist" aria-label={label} className="flex flex-wrap gap-1" onKeyDown={onKey}>
      {tabs.map((tab, i) => (
        <button
          key={tab.id}
          ref={(el) => {
            refs.current[i] = el;
          }}
          type="button"
          role="tab"
          data-action={'practice-tab-' + tab.id}
          aria-selected={tab.id === value}
          tabIndex={tab.id === value ? 0 : -1}
          onClick={() => onChange(tab.id)}
          className={
            'rounded-full px-3 py-1 text-xs ' +
            (tab.id === value ? 'bg-[var(--theme-accent,#4f46e5)] text-white' : 'text-[var(--theme-text-secondary)]')
          }
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}
