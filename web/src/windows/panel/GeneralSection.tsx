// The settings tab's General group, with the interface language: a choice is
// saved through the settings store, which tells every other open window.

import { Globe } from 'lucide-react';
import type { ReactNode } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/Select';
import { LANGUAGES } from '../../i18n/i18n';
import { useI18n } from '../../i18n/useI18n';
import { useSettingsStore } from '../../stores/settingsStore';
import { SettingRow } from './SettingRow';
import { SettingsSection } from './SettingsSection';

/** The language row, then the rows the Settings tab adds to the group. */
export function GeneralSection({ children }: { children?: ReactNode } = {}) {
  const { t } = useI18n();
  const appLanguage = useSettingsStore((s) => s.appLanguage);
  const setAppLanguage = useSettingsStore((s) => s.setAppLanguage);
  const text = (key: string, english: string) => t('settings', key, english);

  const choose = (code: string) => {
    setAppLanguage(code);
    trackEvent('settings.language_changed', { language: code });
  };

  return (
    <SettingsSection title={text('group_general', 'General')} icon={<Globe className="size-4" aria-hidden="true" />}>
      <SettingRow
        label={text('app_language', 'Interface language')}
        description={text('app_language_help', 'User interface display language')}
      >
        <Select value={appLanguage} onValueChange={choose}>
          <SelectTrigger
            size="sm"
            data-action="app-language"
            aria-label={text('app_language', 'Interface language')}
            className="w-40"
          >
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {LANGUAGES.map((language) => (
              <SelectItem key={language.code} value={language.code} data-action={`language-${language.code}`}>
                {language.name}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </SettingRow>
      {children}
    </SettingsSection>
  );
}
