import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App, { preloadWindow } from './App';
import { startAnalytics } from './analytics/analytics';
import { loadLanguage } from './i18n/i18n';
import { firstLanguage } from './app/boot';
import { routeFlags } from './shell/routeFlags';
import { log } from './shell/frontendLog';
import { RootErrorBoundary } from './shell/errors/RootErrorBoundary';
import { AppInfoService } from './shell/services/appInfo';
import { ToastProvider } from './shell/toast/ToastProvider';
import { useSettingsStore } from './stores/settingsStore';
import './index.css';

startAnalytics();

// Asked once here rather than in an effect, which StrictMode runs twice in
// development: the boot log line is how a start-up check sees the core answer.
void AppInfoService.shellVersion().then(
  (v) => {
    console.info('[boot] core answered version ' + v);
  },
  (err: unknown) => {
    console.warn('[boot] core unreachable: ' + String(err));
  },
);

const language = firstLanguage();
// The store's copy is read again by the start-up hook; setting it now keeps
// the first paint in the right language.
useSettingsStore.getState().applyRemote({ appLanguage: language });

function render(): void {
  const root = document.getElementById('root');
  if (!root) throw new Error('missing #root element');
  createRoot(root).render(
    <StrictMode>
      <RootErrorBoundary>
        <ToastProvider>
          <App />
        </ToastProvider>
      </RootErrorBoundary>
    </StrictMode>,
  );
}

// A failed load still renders: lookups then fall back to the French texts.
// The window's first view loads alongside, so it paints with the first render.
const firstLanguageLoaded = loadLanguage(language).catch((error: unknown) => {
  log.warn('Failed to load the first language ' + language, { error: String(error) });
});
void Promise.all([firstLanguageLoaded, preloadWindow(routeFlags(window.location.hash))]).finally(render);
