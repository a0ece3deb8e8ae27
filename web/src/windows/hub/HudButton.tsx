import type { ReactNode, Ref } from 'react';

export interface HudButtonProps {
  label: string;
  /** What tests press it by (`data-action`). */
  action?: string;
  icon: ReactNode;
  text?: string;
  active?: boolean;
  disabled?: boolean;
  /** A pulsing dot of this colour at the top end while active. */
  dotColor?: string;
  height?: number;
  onClick?: () => void;
  onMouseEnter?: () => void;
  onMouseLeave?: () => void;
  className?: string;
  ref?: Ref<HTMLButtonElement>;
}

/** The bar's button: a circle, or a pill when it carries a text after its icon. */
export function HudButton({
  label,
  action,
  icon,
  text,
  active = false,
  disabled = false,
  dotColor,
  height = 40,
  onClick,
  onMouseEnter,
  onMouseLeave,
  className = '',
  ref,
}: HudButtonProps) {
  const shape = text ? 'gap-1.5 rounded-full px-3' : 'justify-center rounded-full';
  const colours = active
    ? 'bg-[var(--button-pill-active-bg)] text-[var(--button-pill-active-fg)] shadow-[inset_0_1px_2px_rgba(0,0,0,0.15)]'
    : 'bg-transparent text-[var(--theme-text)]';
  return (
    <button
      ref={ref}
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={active}
      data-action={action}
      data-active={active ? 'true' : 'false'}
      disabled={disabled}
      onClick={onClick}
      onMouseEnter={onMouseEnter}
      onMouseLeave={onMouseLeave}
      style={{ height, minWidth: height }}
      className={`hud-icon no-drag relative inline-flex items-center text-sm font-medium transition-colors ${shape} ${colours} ${disabled ? 'opacity-40' : ''} ${className}`}
    >
      {icon}
      {text && <span>{text}</span>}
      {active && dotColor && (
        <span
          aria-hidden="true"
          className="hud-dot absolute end-1 top-1 h-2 w-2 rounded-full"
          style={{ backgroundColor: dotColor }}
        />
      )}
    </button>
  );
}
