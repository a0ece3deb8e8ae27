// The full-screen welcome of the first run. On a Mac it lays light text over a
// gradient that lets the desktop show through; elsewhere it is solid.

import { useEffect, useState } from 'react';
import { AsciiLogo } from '../../components/AsciiLogo';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/Select';
import { LANGUAGES } from '../../i18n/i18n';
import { useI18n } from '../../i18n/useI18n';
import { OnboardingService } from '../../shell/services/onboarding';
import { useSettingsStore } from '../../stores/settingsStore';

export const LAUNCH_BUTTON_DELAY_MS = 1_500;

export interface WelcomeProps {
  onNext: () => void;
  onSkip: () => void;
  allowSkip?: boolean;
}

export function isMacPlatform(platform: string = navigator.platform): boolean {
  return platform.toUpperCase().includes('MAC');
}

function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

/** Return from a button or a list box belongs to that control. */
export function enterBelongsToControl(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest('button, [role="button"], [role="listbox"], [role="option"], select') !== null;
}

export function Welcome({ onNext, onSkip, allowSkip = true }: WelcomeProps) {
  const { t } = useI18n();
  const appLanguage = useSettingsStore((s) => s.appLanguage);
  const setAppLanguage = useSettingsStore((s) => s.setAppLanguage);
  const mac = isMacPlatform();
  const [launchShown, setLaunchShown] = useState(prefersReducedMotion);

  useEffect(() => {
    if (mac) OnboardingService.setIntroBlur(false).catch(() => undefined);
    return () => {
      OnboardingService.setIntroBlur(false).catch(() => undefined);
    };
  }, [mac]);

  useEffect(() => {
    if (launchShown) return;
    const timer = setTimeout(() => setLaunchShown(true), LAUNCH_BUTTON_DELAY_MS);
    return () => clearTimeout(timer);
  }, [launchShown]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Enter' || enterBelongsToControl(event.target)) return;
      onNext();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onNext]);

  const look = mac
    ? {
        background: 'linear-gradient(to bottom, rgba(0,0,0,0) 0%, rgba(0,0,0,0.25) 45%, rgba(0,0,0,0.6) 100%)',
        color: '#ffffff',
      }
    : { background: '#eef1f5', color: '#111827' };

  return (
    <div
      data-view="welcome"
      className="relative flex h-full w-full select-none flex-col items-center justify-center gap-8"
      style={look}
    >
      <AsciiLogo mode="idle" size={260} fill={1} anchor={0.453} revealMs={1_800} />
      <button
        type="button"
        data-action="launch"
        onClick={onNext}
        className={`rounded-full px-8 py-3 text-base font-semibold transition-opacity duration-700 ${
          mac ? 'bg-white text-neutral-900' : 'bg-neutral-900 text-white'
        } ${launchShown ? 'opacity-100' : 'pointer-events-none opacity-0'}`}
      >
        {t('tutorial', 'wake_launch', 'Launch Vorn')}
      </button>
      <div className="absolute bottom-6 left-6">
        <Select value={appLanguage} onValueChange={setAppLanguage}>
          <SelectTrigger
            size="sm"
            data-action="welcome-language"
            aria-label={t('tutorial', 'wake_language', 'language')}
            className="w-36 rounded-full"
          >
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {LANGUAGES.map((language) => (
              <SelectItem key={language.code} value={language.code}>
                {language.name}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </div>
      {allowSkip && (
        <button
          type="button"
          data-action="skip"
          onClick={onSkip}
          className="absolute bottom-6 right-6 text-sm opacity-70 hover:opacity-100"
        >
          {t('tutorial', 'wake_skip', 'Skip')}
        </button>
      )}
    </div>
  );
}
