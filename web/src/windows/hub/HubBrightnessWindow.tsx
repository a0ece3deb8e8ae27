// The strip the HUB's sun opens beside itself: one slider for the background
// opacity of every window, which the theme sync carries to the others.

import { Sun } from 'lucide-react';
import { useI18n } from '../../i18n/useI18n';
import { useThemeStore } from '../../theme/themeStore';
import './hub.css';

export function HubBrightnessWindow() {
  const { t } = useI18n();
  const opacity = useThemeStore((s) => s.backgroundOpacity);
  const setOpacity = useThemeStore((s) => s.setBackgroundOpacity);

  return (
    <div data-view="hubbrightness" className="flex h-full w-full select-none">
      <div className="hud hub-card flex h-full w-full items-center gap-2.5 rounded-full px-3">
        <Sun size={16} aria-hidden="true" className="shrink-0 text-[var(--theme-icon)]" />
        <div className="relative flex h-4 flex-1 items-center">
          <div className="absolute inset-x-0 h-1.5 overflow-hidden rounded-full bg-[var(--theme-border)]">
            <div
              data-part="fill"
              className="h-full rounded-full bg-[var(--button-pill-active-bg)]"
              style={{ width: `${opacity}%` }}
            />
          </div>
          <input
            type="range"
            min={0}
            max={100}
            value={opacity}
            aria-label={t('theme_tab', 'background_opacity', 'Background opacity')}
            onChange={(event) => setOpacity(Number(event.target.value))}
            className="hub-brightness-range relative h-4 w-full cursor-pointer appearance-none bg-transparent"
          />
        </div>
        <span
          data-part="value"
          className="w-8 shrink-0 text-right text-[11px] tabular-nums text-[var(--theme-text-secondary)]"
        >
          {opacity}%
        </span>
      </div>
    </div>
  );
}
