// Page side of the native bridge. The shell injects `window.__VORN__` before any
// page script runs; everything the pages ask of the core goes through here.

import type { InvokeCommand } from './commands.generated';

/** What the shell injects into every web view. */
export interface NativeBridge {
  /** Sends one `{"cmd", "args"}` text; resolves with `{"ok": value}` or `{"err": text}`. */
  post(message: string): Promise<string>;
  /** Set by the page; the injected `deliver` forwards each event text to it. */
  onEvent: ((json: string) => void) | null;
  /** This window's label, for example "main". */
  readonly label: string;
  /** True when the core captures the microphone itself, so the page never does. */
  readonly nativeCapture?: boolean;
}

declare global {
  interface Window {
    __VORN__?: NativeBridge;
  }
}

export interface NativeEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: NativeEvent<T>) => void;
export type UnlistenFn = () => void;

export interface ListenOptions {
  /** Only events addressed to this window label; broadcasts are then ignored. */
  target?: string;
}

export const BRIDGE_UNAVAILABLE = 'native bridge unavailable';

function bridge(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VORN__;
}

function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/**
 * Calls a native command. Rejects with the core's error text unchanged (a plain
 * string, since callers compare it with snake_case codes such as "request_limit").
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const native = bridge();
  if (!native) throw BRIDGE_UNAVAILABLE;

  let reply: string;
  try {
    reply = await native.post(JSON.stringify({ cmd, args }));
  } catch (reason) {
    throw errorText(reason);
  }
  return unwrapEnvelope<T>(reply);
}

/**
 * Calls one of the core's commands, typed from the generated command map: the
 * name and the arguments must match the core's declarations, and a command
 * whose result the core fixes answers that type (the caller names the others).
 * The shell's own plug-in commands ("plugin:...") go through `invoke`.
 */
export const invokeCommand: InvokeCommand = invoke;

function unwrapEnvelope<T>(reply: string): T {
  let envelope: unknown;
  try {
    envelope = JSON.parse(reply);
  } catch {
    throw `malformed reply from the native core: ${reply}`;
  }
  if (typeof envelope === 'object' && envelope !== null) {
    // `in` rather than a truthiness test: null, false, 0 and "" are valid results.
    if ('ok' in envelope) return envelope.ok as T;
    if ('err' in envelope) throw errorText(envelope.err);
  }
  throw `malformed reply from the native core: ${reply}`;
}

interface Listener {
  event: string;
  target: string | undefined;
  handler: EventHandler<unknown>;
  active: boolean;
}

// Kept per bridge so that a replaced bridge (a test's fresh fake) starts clean.
const registries = new WeakMap<NativeBridge, Set<Listener>>();

function registryFor(native: NativeBridge): Set<Listener> {
  let listeners = registries.get(native);
  if (!listeners) {
    const created = new Set<Listener>();
    registries.set(native, created);
    native.onEvent = (json) => dispatch(created, json);
    listeners = created;
  }
  return listeners;
}

interface EventMessage {
  event: string;
  payload: unknown;
  target: string | null;
}

function parseEvent(json: string): EventMessage | null {
  try {
    const value: unknown = JSON.parse(json);
    if (typeof value !== 'object' || value === null) return null;
    const { event, payload, target } = value as Record<string, unknown>;
    if (typeof event !== 'string') return null;
    return { event, payload, target: typeof target === 'string' ? target : null };
  } catch {
    return null;
  }
}

function dispatch(listeners: Set<Listener>, json: string): void {
  const message = parseEvent(json);
  if (!message) {
    console.warn('[ipc] ignored malformed event', json);
    return;
  }
  // A snapshot, so handlers added during this dispatch wait for the next event;
  // `active` is re-read so a handler removed during it is not called any more.
  for (const listener of [...listeners]) {
    if (!listener.active || listener.event !== message.event) continue;
    if (listener.target !== undefined && listener.target !== message.target) continue;
    try {
      listener.handler({ event: message.event, payload: message.payload });
    } catch (error) {
      // One faulty view must not starve the other listeners of the event.
      console.error(`[ipc] handler for "${message.event}" threw`, error);
    }
  }
}

/** Subscribes to a named event; resolves with an idempotent unsubscribe function. */
export async function listen<T>(
  event: string,
  handler: EventHandler<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const native = bridge();
  if (!native) return () => {};

  const listeners = registryFor(native);
  const listener: Listener = {
    event,
    target: options.target,
    handler: handler as EventHandler<unknown>,
    active: true,
  };
  listeners.add(listener);
  return () => {
    listener.active = false;
    listeners.delete(listener);
  };
}

/** Sends an event to every window. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  // undefined would drop the key from the JSON text; the core expects it present.
  await invoke<null>('plugin:event|emit', { event, payload: payload ?? null });
}

/** Sends an event to the window with this label only. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke<null>('plugin:event|emit_to', { target: label, event, payload: payload ?? null });
}

/**
 * Subscribes to events addressed to this window only. Outside the native shell
 * there is no label, so nothing can be addressed to the page.
 */
export async function listenToCurrentWindow<T>(
  event: string,
  handler: EventHandler<T>,
): Promise<UnlistenFn> {
  const label = currentWindowLabel();
  if (label === null) return () => {};
  return listen(event, handler, { target: label });
}

/** This window's label, or null outside the native shell. */
export function currentWindowLabel(): string | null {
  return bridge()?.label ?? null;
}
