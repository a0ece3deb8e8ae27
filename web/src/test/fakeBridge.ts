// A stand-in for the shell's injected bridge: records every call, answers from
// a table of handlers (unknown commands answer null), and delivers events.

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  label: string;
  onEvent: ((json: string) => void) | null;
  post: (message: string) => Promise<string>;
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  handlers: Map<string, Handler>;
  /** Answers `cmd` with the handler's value; a thrown value becomes `{"err": text}`. */
  on(cmd: string, handler: Handler): FakeBridge;
  deliver(event: string, payload?: unknown, target?: string | null): void;
  commands(): string[];
}

export function installFakeBridge(label = 'main'): FakeBridge {
  const fake: FakeBridge = {
    label,
    onEvent: null,
    calls: [],
    handlers: new Map(),
    post: async (message) => {
      const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
      fake.calls.push({ cmd, args });
      const handler = fake.handlers.get(cmd);
      if (!handler) return JSON.stringify({ ok: null });
      try {
        return JSON.stringify({ ok: (await handler(args)) ?? null });
      } catch (error) {
        return JSON.stringify({ err: error instanceof Error ? error.message : String(error) });
      }
    },
    on(cmd, handler) {
      fake.handlers.set(cmd, handler);
      return fake;
    },
    deliver(event, payload = null, target = null) {
      fake.onEvent?.(JSON.stringify({ event, payload, target }));
    },
    commands() {
      return fake.calls.map((c) => c.cmd);
    },
  };
  window.__VORN__ = fake;
  return fake;
}

export function removeFakeBridge(): void {
  delete window.__VORN__;
}

/** Lets pending promise callbacks run. */
export async function flush(times = 5): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}
