import { AsciiLogo } from './AsciiLogo';

export function LoadingState({ label, className = '' }: { label?: string; className?: string }) {
  return (
    <div className={`flex flex-col items-center gap-2 text-[var(--theme-text)] ${className}`}>
      <AsciiLogo size={128} alwaysAnimate />
      {label && <p className="text-xs text-[var(--theme-text-secondary)]">{label}</p>}
    </div>
  );
}
