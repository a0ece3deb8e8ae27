// Product analytics. The project key and the ingestion address are build
// settings (VITE_POSTHOG_KEY, VITE_POSTHOG_HOST); a build without them never
// starts the client, so nothing is sent and no request is made. The client's
// code is a chunk of its own, loaded only by a build that starts it; what is
// sent while it loads waits for it.

import { log, redactText, redactValue } from '../shell/frontendLog';

const APP_VERSION = __APP_VERSION__;
const MAX_NAME = 64;
const MAX_PROPERTIES = 16;
const MAX_KEY = 48;
const MAX_TEXT = 120;
const PERSONAL_KEY = /email|token|password|prompt|content|text/;
/** Calls kept while the client loads; later ones are dropped. */
const PENDING_LIMIT = 200;

export type PropertyValue = string | number | boolean | null;
export type Properties = Record<string, PropertyValue>;

interface AnalyticsClient {
  capture(name: string, properties: Properties): unknown;
  captureException(error: unknown, properties: Properties): unknown;
  reset(): void;
}

let client: AnalyticsClient | null = null;

export interface AnalyticsConfig {
  key: string;
  host: string;
}

function buildConfig(): AnalyticsConfig {
  const env = import.meta.env as Record<string, string | undefined>;
  return { key: (env.VITE_POSTHOG_KEY ?? '').trim(), host: (env.VITE_POSTHOG_HOST ?? '').trim() };
}

async function loadClient(config: AnalyticsConfig): Promise<AnalyticsClient | null> {
  try {
    const { default: posthog } = await import('posthog-js/no-external');
    posthog.init(config.key, {
      api_host: config.host,
      person_profiles: 'identified_only',
      capture_exceptions: true,
      autocapture: false,
      capture_pageview: false,
      capture_pageleave: false,
      disable_session_recording: true,
      // Automatic exception reports carry page texts too: they get the same cleaning.
      before_send: (event) => {
        if (event === null) return null;
        if (event.event === '$exception') {
          event.properties = redactValue(event.properties) as typeof event.properties;
        }
        return event;
      },
      loaded: (instance) => {
        instance.register({ environment: 'production', release: APP_VERSION });
      },
    });
    return posthog as unknown as AnalyticsClient;
  } catch (error) {
    log.debug('Telemetry start failed', { error: String(error) });
    return null;
  }
}

/**
 * A client that keeps the calls made before `loading` settles (up to
 * PENDING_LIMIT) and then hands them, in order, to the loaded client; with no
 * client they are dropped and analytics stays off.
 */
export function pendingClient(loading: Promise<AnalyticsClient | null>): AnalyticsClient {
  let loaded: AnalyticsClient | null = null;
  let pending: Array<(c: AnalyticsClient) => unknown> | null = [];
  const run = (call: (c: AnalyticsClient) => unknown) => {
    if (loaded !== null) return call(loaded);
    if (pending !== null && pending.length < PENDING_LIMIT) pending.push(call);
    return undefined;
  };
  const self: AnalyticsClient = {
    capture: (name, properties) => run((c) => c.capture(name, properties)),
    captureException: (error, properties) => run((c) => c.captureException(error, properties)),
    reset: () => run((c) => c.reset()),
  };
  void loading.then((real) => {
    const calls = pending ?? [];
    pending = null;
    if (real === null) {
      if (client === self) client = null;
      return;
    }
    loaded = real;
    for (const call of calls) {
      try {
        call(real);
      } catch {
        log.debug('Telemetry event dropped');
      }
    }
  });
  return self;
}

/** Starts the client when the build carries a key and an address; otherwise does nothing. */
export function startAnalytics(config: AnalyticsConfig = buildConfig()): boolean {
  if (client !== null) return true;
  if (!config.key || !config.host) return false;
  client = pendingClient(loadClient(config));
  return true;
}

/** Installs another client; for tests. */
export function setAnalyticsClient(next: AnalyticsClient | null): void {
  client = next;
}

/** The properties as they may leave the machine: flat, short, and never personal text. */
export function cleanProperties(properties: Record<string, unknown> | undefined): Properties {
  const out: Properties = {};
  if (!properties) return out;
  for (const [rawKey, value] of Object.entries(properties).slice(0, MAX_PROPERTIES)) {
    const key = rawKey.trim().slice(0, MAX_KEY);
    if (!key || PERSONAL_KEY.test(key.toLowerCase())) continue;
    if (value === null || typeof value === 'boolean') out[key] = value;
    else if (typeof value === 'number') out[key] = value;
    else if (typeof value === 'string') out[key] = value.slice(0, MAX_TEXT);
  }
  return out;
}

export function trackEvent(name: string, properties?: Record<string, unknown>): void {
  try {
    const event = name.trim().slice(0, MAX_NAME);
    if (!event) return;
    const cleaned = cleanProperties(properties);
    log.debug('📊 PRODUCT_TELEMETRY', { event, properties: cleaned, at: new Date().toISOString() });
    if (client === null) {
      log.debug('Telemetry event dropped', { event });
      return;
    }
    client.capture(event, cleaned);
  } catch {
    log.debug('Telemetry event dropped', { event: name });
  }
}

export function resetAnalytics(): void {
  try {
    client?.reset();
  } catch (error) {
    log.debug('Telemetry reset failed', { error: String(error) });
  }
}

/** Reports an error with its message and stack redacted and its properties cleaned. */
export function captureException(error: unknown, properties?: Record<string, unknown>): void {
  if (client === null) return;
  const source = error instanceof Error ? error : new Error(String(error));
  const cleaned = new Error(redactText(source.message));
  cleaned.name = source.name;
  if (source.stack !== undefined) cleaned.stack = redactText(source.stack);
  client.captureException(cleaned, cleanProperties(properties));
}
