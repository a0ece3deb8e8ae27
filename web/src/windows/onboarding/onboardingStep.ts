// The steps the first run walks through, from the loading screen to the HUB.
export type OnboardingStep = 'loading' | 'tutorial' | 'auth' | 'permissions' | 'update' | 'done';
