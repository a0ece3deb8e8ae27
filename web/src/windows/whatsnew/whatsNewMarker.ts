// Whether the user has seen the current what's-new edition. A storage that
// cannot be read counts as seen, so the window is never forced on anyone.

export const WHATS_NEW_KEY = 'vorn.whatsnew.seen';
export const WHATS_NEW_EDITION = 'practice-2026-12';

export function hasSeenWhatsNew(): boolean {
  try {
    return localStorage.getItem(WHATS_NEW_KEY) === WHATS_NEW_EDITION;
  } catch {
    return true;
  }
}

export function markWhatsNewSeen(): void {
  try {
    localStorage.setItem(WHATS_NEW_KEY, WHATS_NEW_EDITION);
  } catch {
    // A failed write is ignored: the next start may show it again.
  }
}
