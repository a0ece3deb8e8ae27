import { Component, type ErrorInfo, type ReactNode } from 'react';
import { currentLanguage, lookup } from '../../i18n/i18n';
import { errorCenter } from './errorCenter';

interface Props {
  children: ReactNode;
  fallback?: ReactNode;
  onError?: (error: Error, info: ErrorInfo) => void;
}

interface State {
  error: Error | null;
}

function text(key: string, fallback: string): string {
  return lookup(currentLanguage(), 'errors', key, fallback);
}

/** Wraps one view: a render fault replaces that view, never the whole page's other parts. */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    errorCenter.criticalError(error, {
      componentStack: info.componentStack ?? '',
      errorBoundary: true,
    });
    this.props.onError?.(error, info);
  }

  override render(): ReactNode {
    const { error } = this.state;
    if (error === null) return this.props.children;
    if (this.props.fallback !== undefined) return this.props.fallback;
    return (
      <div className="flex h-full min-h-screen w-full flex-col items-center justify-center gap-3 bg-neutral-950 p-6 text-center text-white">
        <div className="text-4xl" aria-hidden="true">
          💀
        </div>
        <h1 className="text-lg font-semibold">
          {text('boundary_title', "Oops! Quelque chose s'est mal passé")}
        </h1>
        <p className="max-w-md text-sm text-white/70">
          {text(
            'boundary_body',
            "Une erreur inattendue s'est produite. L'application a été redémarrée automatiquement.",
          )}
        </p>
        <div className="flex gap-2">
          <button
            type="button"
            className="rounded-full bg-white px-4 py-1.5 text-sm font-medium text-black"
            onClick={() => window.location.reload()}
          >
            {text('boundary_reload', "Recharger l'application")}
          </button>
          <button
            type="button"
            className="rounded-full bg-white/15 px-4 py-1.5 text-sm font-medium text-white"
            onClick={() => window.location.reload()}
          >
            {text('boundary_restart', 'Redémarrer complètement')}
          </button>
        </div>
        <details className="max-w-full text-start text-xs text-white/60">
          <summary className="cursor-pointer">{text('technical_details', 'Détails techniques')}</summary>
          <pre className="mt-2 max-h-48 overflow-auto whitespace-pre-wrap">
            {error.message}
            {'\n'}
            {error.stack}
          </pre>
        </details>
      </div>
    );
  }
}
