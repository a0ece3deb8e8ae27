// Permission states from the native core, with the page's own microphone probe
// where the native answer is missing, and a short memory of that probe.

import { invoke, invokeCommand } from '../ipc';

export type PermissionState =
  | 'granted'
  | 'denied'
  | 'restricted'
  | 'not-determined'
  | 'device-not-found'
  | 'device-unavailable'
  | 'unknown';

export interface NativePermissionsStatus {
  screen: PermissionState;
  accessibility: PermissionState;
  platform: string;
}

export interface PermissionsStatus extends NativePermissionsStatus {
  microphone: PermissionState;
}

export type PermissionKind = 'microphone' | 'screen' | 'accessibility';

export type MicrophoneFailure = 'permission-denied' | 'device-not-found' | 'device-unavailable' | 'unknown';

export type MicrophoneRequest = { granted: true } | { granted: false; reason: MicrophoneFailure; error?: string };

export const MIC_GRANTED_ONCE_KEY = 'vorn:micPermissionGrantedOnce';
export const PROBE_CACHE_MS = 15_000;

const ERROR_CLASSES: Record<string, MicrophoneFailure> = {
  NotFoundError: 'device-not-found',
  DevicesNotFoundError: 'device-not-found',
  NotReadableError: 'device-unavailable',
  TrackStartError: 'device-unavailable',
  AbortError: 'device-unavailable',
  NotAllowedError: 'permission-denied',
  PermissionDeniedError: 'permission-denied',
  SecurityError: 'permission-denied',
};

export function classifyMediaError(error: unknown): MicrophoneFailure {
  const name = (error as { name?: unknown } | null)?.name;
  return (typeof name === 'string' ? ERROR_CLASSES[name] : undefined) ?? 'unknown';
}

function stateOf(failure: MicrophoneFailure): PermissionState {
  return failure === 'permission-denied' ? 'denied' : failure;
}

function storeGranted(): void {
  try {
    localStorage.setItem(MIC_GRANTED_ONCE_KEY, 'true');
  } catch {
    // Storage is a hint only.
  }
}

function forgetGranted(): void {
  try {
    localStorage.removeItem(MIC_GRANTED_ONCE_KEY);
  } catch {
    // Storage is a hint only.
  }
}

function grantedOnce(): boolean {
  try {
    return localStorage.getItem(MIC_GRANTED_ONCE_KEY) === 'true';
  } catch {
    return false;
  }
}

let lastProbe: { at: number; result: PermissionState } | null = null;
let probeInFlight: Promise<PermissionState> | null = null;

/** For tests: forgets the probe memory of this page. */
export function resetPermissionsMemory(): void {
  lastProbe = null;
  probeInFlight = null;
}

async function openAndStopMicrophone(): Promise<void> {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  stream.getTracks().forEach((track) => track.stop());
}

function remember(result: PermissionState): PermissionState {
  lastProbe = { at: Date.now(), result };
  return result;
}

function probe(): Promise<PermissionState> {
  if (probeInFlight) return probeInFlight;
  probeInFlight = (async () => {
    try {
      await openAndStopMicrophone();
      storeGranted();
      return remember('granted');
    } catch (error) {
      const failure = classifyMediaError(error);
      if (failure === 'permission-denied') forgetGranted();
      return remember(stateOf(failure));
    } finally {
      probeInFlight = null;
    }
  })();
  return probeInFlight;
}

async function microphoneStatus({ forceProbe = false }: { forceProbe?: boolean } = {}): Promise<PermissionState> {
  let denied = false;
  try {
    const native = await invokeCommand<PermissionState>('get_microphone_status');
    if (native !== 'unknown') {
      if (native === 'granted') storeGranted();
      if (native === 'denied') forgetGranted();
      return native;
    }
  } catch {
    try {
      const state = await navigator.permissions.query({ name: 'microphone' as PermissionName });
      if (state.state === 'granted') storeGranted();
      if (state.state === 'denied') denied = true;
    } catch {
      // The page's Permissions interface may not know the microphone.
    }
  }
  if (forceProbe || denied || grantedOnce()) {
    if (!forceProbe && lastProbe && Date.now() - lastProbe.at < PROBE_CACHE_MS) return lastProbe.result;
    return probe();
  }
  return 'not-determined';
}

async function requestMicrophone(): Promise<MicrophoneRequest> {
  let answer: boolean | null = null;
  try {
    answer = await invokeCommand<boolean | null>('request_microphone_access');
  } catch {
    answer = null;
  }
  if (typeof answer === 'boolean') {
    if (answer) {
      storeGranted();
      remember('granted');
      return { granted: true };
    }
    forgetGranted();
    remember('denied');
    return { granted: false, reason: 'permission-denied' };
  }
  try {
    await openAndStopMicrophone();
    storeGranted();
    remember('granted');
    return { granted: true };
  } catch (error) {
    const reason = classifyMediaError(error);
    if (reason === 'permission-denied') {
      forgetGranted();
      remember('denied');
    } else if (reason !== 'unknown') {
      remember(reason);
    }
    return { granted: false, reason, error: error instanceof Error ? error.message : String(error) };
  }
}

export const PermissionsService = {
  getStatus: () => invokeCommand<NativePermissionsStatus>('get_permissions_status'),
  openSettings: (kind: PermissionKind) => invokeCommand('open_settings_pane', { kind }),
  requestScreenCapture: () => invokeCommand('request_screen_capture_access'),
  requestMicrophone,
  getMicrophoneStatus: microphoneStatus,
  restart: () => invoke<null>('plugin:process|restart'),
};
