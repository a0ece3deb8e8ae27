import { emit, invokeCommand, listen, type UnlistenFn } from '../ipc';

export type { UnlistenFn };

export interface TutorialStatus {
  required: boolean;
  firstRun: boolean;
}

export interface LocalIdentity {
  fullName: string | null;
  deviceName: string | null;
}

export const OnboardingService = {
  getTutorialStatus: () => invokeCommand<TutorialStatus>('get_tutorial_status'),
  completeTutorial: () => invokeCommand('complete_tutorial'),
  restartTutorial: () => invokeCommand('restart_tutorial'),
  notifyTutorialRestart: () => emit('tutorial:restart'),
  onTutorialRestart: (callback: () => void): Promise<UnlistenFn> =>
    listen('tutorial:restart', () => callback()),
  onUpdateFound: (callback: () => void): Promise<UnlistenFn> =>
    listen('update:found', () => callback()),
  onUpdateComplete: (callback: () => void): Promise<UnlistenFn> =>
    listen('update:onboarding-complete', () => callback()),
  notifyUpdateFound: () => emit('update:found'),
  notifyUpdateComplete: () => emit('update:onboarding-complete'),
  notifyPermissionsComplete: () => emit('permissions:onboarding-complete'),
  onPermissionsComplete: (callback: () => void): Promise<UnlistenFn> =>
    listen('permissions:onboarding-complete', () => callback()),
  getLocalIdentity: () => invokeCommand<LocalIdentity>('get_local_identity'),
  setIntroBlur: (enabled: boolean) => invokeCommand('set_intro_blur', { enabled }),
};
