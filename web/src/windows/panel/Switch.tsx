export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  action?: string;
  id?: string;
  disabled?: boolean;
}

/** A 35 x 22 track with a 14 px thumb, in the theme's colours. */
export function Switch({ checked, onChange, label, action, id, disabled }: SwitchProps) {
  return (
    <button
      type="button"
      id={id}
      disabled={disabled}
      role="switch"
      aria-checked={checked}
      aria-label={label}
      data-action={action}
      onClick={() => onChange(!checked)}
      className="relative shrink-0 rounded-full transition-colors disabled:opacity-50"
      style={{
        width: 35,
        height: 22,
        background: checked ? 'var(--theme-success)' : 'var(--button-pill-bg)',
      }}
    >
      <span
        className="absolute top-1/2 -translate-y-1/2 rounded-full transition-all"
        style={{
          width: 14,
          height: 14,
          left: checked ? 18 : 4,
          background: checked ? '#ffffff' : 'var(--theme-text)',
        }}
      />
    </button>
  );
}
