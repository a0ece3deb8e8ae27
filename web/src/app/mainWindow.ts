// How "main" changes shape around the onboarding: the whole screen while the
// loading screen runs, hidden while a step window is up, and the HUB's bar
// once everything is done.

import { log } from '../shell/frontendLog';
import { WindowsService } from '../shell/services/windows';
import { ShellWindow, type Monitor } from '../shell/services/shellWindow';
import type { OnboardingStep } from '../windows/onboarding/onboardingStep';

export type { OnboardingStep };
export type StepWindow = 'auth' | 'permissions' | 'update';

export const HUB_HEIGHT = 58;

export function hubWidth(platform: string = navigator.platform): number {
  return platform.toUpperCase().includes('MAC') ? 468 : 420;
}

export function isStepWindow(step: OnboardingStep): step is StepWindow {
  return step === 'auth' || step === 'permissions' || step === 'update';
}

export const STEP_WINDOWS: Record<StepWindow, { open: () => Promise<null>; close: () => Promise<null> }> = {
  auth: { open: WindowsService.openAuthWindow, close: WindowsService.closeAuthWindow },
  permissions: { open: WindowsService.openPermissionsWindow, close: WindowsService.closePermissionsWindow },
  update: { open: WindowsService.openUpdateWindow, close: WindowsService.closeUpdateWindow },
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

type Outcome<T> = { ok: true; value: T } | { ok: false };

// Window commands answer null on success, so success travels apart from the value.
async function attempt<T>(what: string, call: () => Promise<T>): Promise<Outcome<T>> {
  try {
    return { ok: true, value: await call() };
  } catch (error) {
    log.error(`❌ ${what} failed`, { error: String(error) });
    return { ok: false };
  }
}

/** The monitor under "main": a window that was just shown may report none for a moment. */
export async function findMonitor(retries = 10, delayMs = 100): Promise<Monitor | null> {
  for (let tries = 0; tries < retries; tries++) {
    const monitor = await attempt('currentMonitor', ShellWindow.currentMonitor);
    if (monitor.ok && monitor.value) return monitor.value;
    if (tries + 1 < retries) await sleep(delayMs);
  }
  const primary = await attempt('primaryMonitor', ShellWindow.primaryMonitor);
  return primary.ok ? primary.value : null;
}

/** Makes "main" cover its monitor, unless the onboarding is already past the full-screen steps. */
export async function coverScreen(currentStep: () => OnboardingStep): Promise<void> {
  const monitor = await findMonitor();
  const step = currentStep();
  if (step !== 'loading' && step !== 'tutorial') {
    log.info('⏭️ Skipping fullscreen resize — already past tutorial (step: ' + step + ')');
    return;
  }
  if (!monitor) {
    log.error('❌ No monitor found (currentMonitor/primaryMonitor both null)');
    return;
  }
  const { width, height } = monitor.size;
  await attempt('setSize', () => ShellWindow.setPhysicalSize(width, height));
  await attempt('setPosition', () => ShellWindow.setPhysicalPosition(monitor.position.x, monitor.position.y));
  log.info('✅ Window resized to screen size (' + width + '×' + height + ')');
}

/** Hidden, sized to the HUB and centred; the caller shows it once the HUB has painted. */
export async function fitHubWindow(platform?: string): Promise<void> {
  const width = hubWidth(platform);
  await attempt('hide', ShellWindow.hide);
  await attempt('setSize', () => ShellWindow.setSize(width, HUB_HEIGHT));
  await attempt('center', ShellWindow.center);
  log.info('✅ Window resized to HUD size (' + width + '×' + HUB_HEIGHT + ') and centered (hidden)');
}

export async function showAfterHubPaint(): Promise<void> {
  if ((await attempt('show', ShellWindow.show)).ok) log.info('✅ Window shown after HUB paint');
}

/** Hides "main" and opens the step's own window. */
export async function openStepWindow(step: StepWindow): Promise<void> {
  if ((await attempt('hide', ShellWindow.hide)).ok) {
    log.info('✅ Hid main window for step-window family');
  }
  if ((await attempt('open ' + step + ' window', STEP_WINDOWS[step].open)).ok) {
    log.info('✅ Opened ' + step + ' window');
  }
}

export async function closeStepWindow(step: StepWindow): Promise<void> {
  await attempt('close ' + step + ' window', STEP_WINDOWS[step].close);
}
