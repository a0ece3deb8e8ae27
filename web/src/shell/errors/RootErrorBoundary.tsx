import { Component, type ErrorInfo, type ReactNode } from 'react';
import { captureException } from '../../analytics/analytics';
import { currentLanguage, lookup } from '../../i18n/i18n';
import { log } from '../frontendLog';

interface State {
  failed: boolean;
}

function text(key: string, fallback: string): string {
  return lookup(currentLanguage(), 'errors', key, fallback);
}

/** The last line of defence around a whole page. */
export class RootErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    log.error('[ErrorBoundary] Uncaught render error', { componentStack: info.componentStack ?? '' }, error);
    try {
      captureException(error, { source: 'root_error_boundary' });
    } catch {
      // Reporting never adds a second failure.
    }
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex min-h-screen w-full flex-col items-center justify-center gap-3 bg-[var(--theme-background)] p-6 text-center text-[var(--theme-text)]">
        <h1 className="text-lg font-semibold">{text('root_title', 'Something went wrong')}</h1>
        <p className="max-w-md text-sm text-[var(--theme-text-secondary)]">
          {text('root_body', 'This window ran into an unexpected error. Reloading usually fixes it.')}
        </p>
        <button
          type="button"
          className="rounded-full bg-[var(--button-pill-active-bg)] px-4 py-1.5 text-sm font-medium text-[var(--button-pill-active-fg)]"
          onClick={() => window.location.reload()}
        >
          {text('root_reload', 'Reload')}
        </button>
      </div>
    );
  }
}
