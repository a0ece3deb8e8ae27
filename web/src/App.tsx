import { useEffect, useState } from 'react';

/** "#/listen?x=1" → "listen"; "" and "#/" → "". */
export function routeFromHash(hash: string): string {
  const path = hash.replace(/^#\/?/, '');
  const end = path.search(/[?/]/);
  return end === -1 ? path : path.slice(0, end);
}

function useRoute(): string {
  const [route, setRoute] = useState(() => routeFromHash(window.location.hash));
  useEffect(() => {
    const update = () => setRoute(routeFromHash(window.location.hash));
    window.addEventListener('hashchange', update);
    return () => window.removeEventListener('hashchange', update);
  }, []);
  return route;
}

function useResolved<T>(promise: Promise<T>, initial: T): T {
  const [value, setValue] = useState<T>(initial);
  useEffect(() => {
    let cancelled = false;
    void promise.then((v) => {
      if (!cancelled) setValue(v);
    });
    return () => {
      cancelled = true;
    };
  }, [promise]);
  return value;
}

function HubPlaceholder({ version }: { version: string | null }) {
  return (
    <div className="flex justify-center pt-4">
      <div className="flex h-[120px] w-[400px] flex-col items-center justify-center rounded-2xl bg-black/70 text-white shadow-lg">
        <span className="text-3xl font-semibold tracking-wide">Vorn</span>
        {version !== null && <span className="mt-1 text-sm text-white/70">v{version}</span>}
      </div>
    </div>
  );
}

export default function App({ shellVersion }: { shellVersion: Promise<string | null> }) {
  const route = useRoute();
  const version = useResolved(shellVersion, null);

  switch (route) {
    case '':
      return <HubPlaceholder version={version} />;
    default:
      return <p className="p-2 text-sm text-white">unknown route</p>;
  }
}
