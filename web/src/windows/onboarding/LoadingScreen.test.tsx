import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import { log } from '../../shell/frontendLog';
import type { OnboardingStep } from './onboardingStep';
import { resetPermissionsMemory } from '../../shell/services/permissions';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { WHATS_NEW_EDITION, WHATS_NEW_KEY } from '../whatsnew/whatsNewMarker';
import { LoadingScreen, UPDATE_GUARD_MS } from './LoadingScreen';
import { Welcome } from './Welcome';

let bridge: FakeBridge;

interface World {
  signedIn: boolean;
  microphone: string;
  tutorial: { required: boolean; firstRun: boolean } | Error;
}

function setUp(world: World) {
  bridge.on('get_auth_state', () => ({ isAuthenticated: world.signedIn, token: world.signedIn ? 't' : null }));
  bridge.on('get_permissions_status', () => ({ screen: 'granted', accessibility: 'granted', platform: 'linux' }));
  bridge.on('get_microphone_status', () => world.microphone);
  bridge.on('get_tutorial_status', () => {
    if (world.tutorial instanceof Error) throw world.tutorial;
    return world.tutorial;
  });
}

async function settle(ms = 0) {
  await act(async () => {
    await flush(30);
    if (ms > 0) vi.advanceTimersByTime(ms);
    await flush(30);
  });
}

function mount() {
  const steps: OnboardingStep[] = [];
  const view = render(<LoadingScreen onStepChange={(s) => steps.push(s)} />);
  return { steps, view };
}

beforeEach(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en' });
  vi.useFakeTimers();
  localStorage.clear();
  resetPermissionsMemory();
  bridge = installFakeBridge('main');
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
});

describe('LoadingScreen transitions', () => {
  const done = { required: false, firstRun: false };
  it.each<[string, World, OnboardingStep[]]>([
    ['tutorial required', { signedIn: true, microphone: 'granted', tutorial: { required: true, firstRun: true } }, ['loading', 'tutorial']],
    ['a failed initial check shows the tutorial', { signedIn: true, microphone: 'granted', tutorial: new Error('store unreadable') }, ['loading', 'tutorial']],
    ['not signed in', { signedIn: false, microphone: 'granted', tutorial: done }, ['loading', 'auth']],
    ['no microphone', { signedIn: true, microphone: 'not-determined', tutorial: done }, ['loading', 'permissions']],
    ['everything in place', { signedIn: true, microphone: 'granted', tutorial: done }, ['loading', 'update']],
  ])('%s', async (_name, world, expected) => {
    setUp(world);
    const { steps } = mount();
    await settle();
    expect(steps).toEqual(expected);
  });

  it('finishing the tutorial saves it and follows the rules; Return inside a button is ignored', async () => {
    const world: World = { signedIn: false, microphone: 'granted', tutorial: { required: true, firstRun: true } };
    setUp(world);
    const { steps } = mount();
    await settle();
    expect(screen.getByText('Launch Vorn')).toBeTruthy();
    // A first run marks the current what's new as seen.
    expect(localStorage.getItem(WHATS_NEW_KEY)).toBe(WHATS_NEW_EDITION);

    fireEvent.keyDown(screen.getByText('Launch Vorn'), { key: 'Enter' });
    await settle();
    expect(bridge.commands()).not.toContain('complete_tutorial');

    fireEvent.keyDown(window, { key: 'Enter' });
    await settle();
    expect(bridge.commands()).toContain('complete_tutorial');
    expect(steps).toEqual(['loading', 'tutorial', 'auth']);
  });

  it('goes on after a failed save of the tutorial', async () => {
    setUp({ signedIn: true, microphone: 'granted', tutorial: { required: true, firstRun: false } });
    bridge.on('complete_tutorial', () => {
      throw new Error('disk full');
    });
    log.clearLogs();
    const { steps } = mount();
    await settle();
    fireEvent.click(screen.getByText('Launch Vorn'));
    await settle();
    expect(steps).toEqual(['loading', 'tutorial', 'update']);
    expect(log.getRecentLogs(100).map((e) => e.message)).toContain('❌ Failed to save tutorial progress');
    // Not a first run: the what's-new marker is left alone.
    expect(localStorage.getItem(WHATS_NEW_KEY)).toBeNull();
  });

  it('leaves the update step after 8 s without "update:found", and waits once it arrived', async () => {
    setUp({ signedIn: true, microphone: 'granted', tutorial: done });
    const { steps } = mount();
    await settle();
    expect(steps).toEqual(['loading', 'update']);
    await settle(UPDATE_GUARD_MS - 1);
    expect(steps).toEqual(['loading', 'update']);
    await settle(1);
    expect(steps).toEqual(['loading', 'update', 'done']);
  });

  it('"update:found" disarms the guard; "update:onboarding-complete" ends the step', async () => {
    setUp({ signedIn: true, microphone: 'granted', tutorial: done });
    const { steps } = mount();
    await settle();
    await act(async () => {
      bridge.deliver('update:found', { version: '2.0.0' });
      await flush();
    });
    await settle(UPDATE_GUARD_MS * 2);
    expect(steps).toEqual(['loading', 'update']);
    await act(async () => {
      bridge.deliver('update:onboarding-complete');
      await flush();
    });
    expect(steps).toEqual(['loading', 'update', 'done']);
  });

  it('drops a stale initial check whose inputs changed meanwhile', async () => {
    let answer: (status: { required: boolean; firstRun: boolean }) => void = () => undefined;
    let calls = 0;
    const world: World = { signedIn: false, microphone: 'granted', tutorial: { required: false, firstRun: false } };
    setUp(world);
    bridge.on('get_tutorial_status', () => {
      calls += 1;
      // The first run hangs until it is answered by hand.
      if (calls === 1) return new Promise((resolve) => (answer = resolve));
      return { required: false, firstRun: false };
    });
    const { steps } = mount();
    await settle();
    expect(steps).toEqual(['loading']);
    // The sign-in state arrives while the first check waits.
    world.signedIn = true;
    await act(async () => {
      bridge.deliver('auth:callback-success', { token: 't' });
      await flush(30);
    });
    await settle();
    answer({ required: true, firstRun: true });
    await settle();
    expect(steps).not.toContain('tutorial');
  });

  it('moves from permissions to update on "permissions:onboarding-complete"', async () => {
    setUp({ signedIn: true, microphone: 'not-determined', tutorial: done });
    const { steps } = mount();
    await settle();
    expect(steps).toEqual(['loading', 'permissions']);
    await act(async () => {
      bridge.deliver('permissions:onboarding-complete');
      await flush();
    });
    expect(steps).toEqual(['loading', 'permissions', 'update']);
  });
});

describe('Welcome', () => {
  it.each<[string, string, number]>([
    ['Linux x86_64', 'rgb(238, 241, 245)', 0],
    ['MacIntel', 'rgba(0, 0, 0, 0)', 1],
  ])('on %s draws %s and clears the blur %d time(s) when shown', async (platform, background, atMount) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    const { container, unmount } = render(<Welcome onNext={() => undefined} onSkip={() => undefined} />);
    await settle();
    const view = container.querySelector<HTMLElement>('[data-view="welcome"]');
    if (atMount === 0) expect(view?.style.background).toBe(background);
    else expect(view?.style.background).toContain('linear-gradient');
    const blurs = () => bridge.calls.filter((c) => c.cmd === 'set_intro_blur').map((c) => c.args);
    expect(blurs()).toHaveLength(atMount);
    unmount();
    await settle();
    expect(blurs()).toEqual(Array(atMount + 1).fill({ enabled: false }));
    vi.restoreAllMocks();
  });

  it('shows Skip only when allowed', async () => {
    const onSkip = vi.fn();
    const { rerender } = render(<Welcome onNext={() => undefined} onSkip={onSkip} allowSkip={false} />);
    expect(screen.queryByText('Skip')).toBeNull();
    rerender(<Welcome onNext={() => undefined} onSkip={onSkip} />);
    fireEvent.click(screen.getByText('Skip'));
    expect(onSkip).toHaveBeenCalledTimes(1);
  });
});
