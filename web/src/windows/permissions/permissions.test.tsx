import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import {
  classifyMediaError,
  MIC_GRANTED_ONCE_KEY,
  PermissionsService,
  resetPermissionsMemory,
} from '../../shell/services/permissions';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { COMPLETE_DELAY_MS, PermissionComponent } from './PermissionComponent';
import { CHECK_TIMEOUT_MS, usePermissionsStatus } from './usePermissionsStatus';

let bridge: FakeBridge;
const LINUX = { screen: 'granted', accessibility: 'granted', platform: 'linux' };

beforeEach(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en' });
  vi.useFakeTimers();
  localStorage.clear();
  resetPermissionsMemory();
  bridge = installFakeBridge('permissions');
  bridge.on('get_permissions_status', () => LINUX);
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function settle(ms = 0) {
  await act(async () => {
    await flush(20);
    if (ms > 0) vi.advanceTimersByTime(ms);
    await flush(20);
  });
}

describe('PermissionsService', () => {
  it.each<[string, string]>([
    ['NotFoundError', 'device-not-found'],
    ['DevicesNotFoundError', 'device-not-found'],
    ['NotReadableError', 'device-unavailable'],
    ['TrackStartError', 'device-unavailable'],
    ['AbortError', 'device-unavailable'],
    ['NotAllowedError', 'permission-denied'],
    ['PermissionDeniedError', 'permission-denied'],
    ['SecurityError', 'permission-denied'],
    ['OverconstrainedError', 'unknown'],
  ])('classifies %s as %s', (name, expected) => {
    expect(classifyMediaError({ name })).toBe(expected);
  });

  it('keeps the native answer and remembers a grant; probes once for callers at the same time', async () => {
    bridge.on('get_microphone_status', () => 'granted');
    expect(await PermissionsService.getMicrophoneStatus()).toBe('granted');
    expect(localStorage.getItem(MIC_GRANTED_ONCE_KEY)).toBe('true');

    bridge.on('get_microphone_status', () => {
      throw new Error('no native status');
    });
    let probes = 0;
    vi.stubGlobal('navigator', {
      ...navigator,
      permissions: { query: () => Promise.reject(new Error('unsupported')) },
      mediaDevices: {
        getUserMedia: () => {
          probes += 1;
          return Promise.reject(Object.assign(new Error('none'), { name: 'NotFoundError' }));
        },
      },
    });
    const both = await Promise.all([
      PermissionsService.getMicrophoneStatus({ forceProbe: true }),
      PermissionsService.getMicrophoneStatus({ forceProbe: true }),
    ]);
    expect(both).toEqual(['device-not-found', 'device-not-found']);
    expect(probes).toBe(1);
    // Within 15 s the remembered probe answers.
    expect(await PermissionsService.getMicrophoneStatus()).toBe('device-not-found');
    expect(probes).toBe(1);
  });
});

describe('usePermissionsStatus', () => {
  it('marks everything unknown after 10 s without an answer', async () => {
    bridge.on('get_microphone_status', () => new Promise(() => undefined));
    const { result } = renderHook(() => usePermissionsStatus(false));
    await settle();
    expect(result.current.loading).toBe(true);
    await settle(CHECK_TIMEOUT_MS);
    expect(result.current.error).toBe(true);
    expect(result.current.canContinue).toBe(false);
    expect(result.current.loading).toBe(false);
    expect(result.current.permissions).toEqual({ screen: 'unknown', accessibility: 'unknown', microphone: 'unknown' });
  });

  it('drops an answer that arrives after unmount, and polls while shown', async () => {
    let release: (state: string) => void = () => undefined;
    bridge.on('get_microphone_status', () => new Promise((resolve) => (release = resolve)));
    const errors = vi.spyOn(console, 'error');
    const { result, unmount } = renderHook(() => usePermissionsStatus(true, 2_000));
    await settle();
    unmount();
    release('granted');
    await settle(5_000);
    expect(result.current.loading).toBe(true);
    expect(bridge.commands().filter((c) => c === 'get_permissions_status')).toHaveLength(1);
    expect(errors).not.toHaveBeenCalled();
  });

  it('answers canContinue on Linux from the microphone alone', async () => {
    let microphone = 'not-determined';
    bridge.on('get_microphone_status', () => microphone);
    const { result } = renderHook(() => usePermissionsStatus(true, 2_000));
    await settle();
    expect(result.current.canContinue).toBe(false);
    microphone = 'granted';
    await settle(2_000);
    expect(result.current.canContinue).toBe(true);
    expect(result.current.permissions).toEqual({ ...LINUX, microphone: 'granted' });
  });
});

describe('PermissionComponent on Linux', () => {
  function renderPage(props: { microphone: string; canContinue: boolean; onGranted: () => void; loading?: boolean }) {
    return (
      <PermissionComponent
        permissions={{ ...LINUX, microphone: props.microphone } as never}
        loading={props.loading ?? false}
        refresh={() => undefined}
        canContinue={props.canContinue}
        checkError={false}
        onPermissionsGranted={props.onGranted}
      />
    );
  }

  it('shows the microphone row only, no help, and completes 500 ms after a late grant without a restart offer', async () => {
    const onGranted = vi.fn();
    const { container, rerender } = render(renderPage({ microphone: 'device-not-found', canContinue: false, onGranted }));
    await settle();
    expect([...container.querySelectorAll('[data-permission]')].map((e) => e.getAttribute('data-permission'))).toEqual([
      'microphone',
    ]);
    expect(screen.queryByText("Don't see Vorn in the list?")).toBeNull();
    expect(screen.getByText('Retry detection')).toBeTruthy();
    expect(screen.getByText('No microphone detected. Connect a microphone, then retry.')).toBeTruthy();

    rerender(renderPage({ microphone: 'granted', canContinue: true, onGranted }));
    await settle();
    expect(screen.queryByText('Restart now')).toBeNull();
    await settle(COMPLETE_DELAY_MS - 1);
    expect(onGranted).not.toHaveBeenCalled();
    await settle(1);
    expect(onGranted).toHaveBeenCalledTimes(1);
  });

  it.each<[string, () => unknown, string, string]>([
    ['the sound settings opened', () => null, 'System Settings opened for microphone access.', 'Could not open microphone settings. Please try again.'],
    [
      'no sound settings installed',
      () => {
        throw new Error('No sound settings program is installed');
      },
      'Could not open microphone settings. Please try again.',
      'System Settings opened for microphone access.',
    ],
  ])('a refused microphone with %s says what happened', async (_name, answer, shown, absent) => {
    bridge.on('request_microphone_access', () => false);
    bridge.on('open_settings_pane', answer);
    render(renderPage({ microphone: 'not-determined', canContinue: false, onGranted: vi.fn() }));
    await settle();
    await act(async () => {
      screen.getByText('Allow Microphone').click();
      await flush(20);
    });
    expect(screen.getByText(shown)).toBeTruthy();
    expect(screen.queryByText(absent)).toBeNull();
  });

  it('asks for the microphone and opens the sound settings when refused', async () => {
    bridge.on('request_microphone_access', () => false);
    const onGranted = vi.fn();
    render(renderPage({ microphone: 'not-determined', canContinue: false, onGranted }));
    await settle();
    await act(async () => {
      screen.getByText('Allow Microphone').click();
      await flush(20);
    });
    expect(bridge.calls.filter((c) => c.cmd === 'open_settings_pane').map((c) => c.args)).toEqual([{ kind: 'microphone' }]);
    expect(screen.getByText('System Settings opened for microphone access.')).toBeTruthy();
  });
});
