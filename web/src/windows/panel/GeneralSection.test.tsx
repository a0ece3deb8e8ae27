import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setAnalyticsClient } from '../../analytics/analytics';
import { loadLanguage } from '../../i18n/i18n';
import { SETTINGS_STORAGE_KEY, useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge } from '../../test/fakeBridge';
import { GeneralSection } from './GeneralSection';

describe('GeneralSection', () => {
  const captured: Array<[string, unknown]> = [];
  beforeEach(async () => {
    // The select's list scrolls its chosen item into view, which jsdom does not do.
    Element.prototype.scrollIntoView ??= () => {};
    await loadLanguage('en');
    await loadLanguage('de');
    localStorage.clear();
    useSettingsStore.setState({ appLanguage: 'en' });
    installFakeBridge('panel');
    captured.length = 0;
    setAnalyticsClient({ capture: (name, props) => captured.push([name, props]), captureException: () => {}, reset: () => {} });
  });
  afterEach(() => {
    cleanup();
    removeFakeBridge();
    setAnalyticsClient(null);
  });

  it('lists every language under its own name and saves the one chosen', async () => {
    const { container, baseElement } = render(<GeneralSection />);
    const trigger = container.querySelector<HTMLElement>('[data-action="app-language"]');
    expect(trigger?.textContent).toBe('English');
    await act(async () => {
      trigger?.click();
      await flush();
    });
    const options = [...baseElement.querySelectorAll<HTMLElement>('[data-action^="language-"]')];
    expect(options.map((o) => o.textContent)).toContain('Deutsch');
    expect(options).toHaveLength(12);
    await act(async () => {
      fireEvent.click(baseElement.querySelector<HTMLElement>('[data-action="language-de"]')!);
      await flush(10);
    });
    expect(useSettingsStore.getState().appLanguage).toBe('de');
    expect(JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY) ?? '{}').appLanguage).toBe('de');
    expect(captured).toContainEqual(['settings.language_changed', { language: 'de' }]);
    // The row itself follows the new language.
    expect(container.textContent).toContain('Oberflächensprache');
  });
});
