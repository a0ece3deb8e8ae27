// A window's view as a chunk of its own, so a window parses only the code it
// shows. `preload` starts the download; once it has arrived the view renders
// straight away, with no suspended first render, so a window whose view was
// preloaded before the first render paints exactly as a bundled one did.

import { lazy, type ComponentType, type ReactElement } from 'react';

export interface LazyView<P extends object> {
  /** Renders the view; suspends (to the nearest Suspense) only while its chunk is still on the way. */
  View: (props: P) => ReactElement;
  /** Starts loading the chunk once; later calls share the first load. */
  preload: () => Promise<void>;
  /** Whether the chunk has arrived. */
  isLoaded: () => boolean;
}

export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): LazyView<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const start = () => {
    pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        // A failed download may be tried again by the next render.
        pending = null;
        throw error;
      },
    );
    return pending;
  };
  const Suspended = lazy(async () => ({ default: await start() }));
  function View(props: P): ReactElement {
    const Component = loaded ?? Suspended;
    return <Component {...props} />;
  }
  return {
    View,
    preload: () => start().then(() => undefined),
    isLoaded: () => loaded !== null,
  };
}
