// Which window this page is, read once from the location hash that the window
// manager gives every window when it builds it.

export interface RouteFlags {
  route: string;
  windowLocation: string;
  isMainWindow: boolean;
  isInputWindow: boolean;
  isListenWindow: boolean;
  isHelpWindow: boolean;
  isPanelWindow: boolean;
  isNotesWindow: boolean;
  isPracticeWindow: boolean;
  isHubBrightnessWindow: boolean;
  isAuthWindow: boolean;
  isPermissionsWindow: boolean;
  isUpdateWindow: boolean;
  isWhatsNewWindow: boolean;
  isNotchWindow: boolean;
  isDetachedNoteWindow: boolean;
}

export function routeFlags(locationHash: string): RouteFlags {
  const hash = locationHash || '#';
  const route = hash.replace(/^#/, '');
  const windowLocation = route.startsWith('/') ? hash : `#/${route}`;
  const is = (name: string) => route === `/${name}` || route === name;
  return {
    route,
    windowLocation,
    isMainWindow: route === '/' || route === '',
    isInputWindow: is('input'),
    isListenWindow: is('listen'),
    isHelpWindow: is('help'),
    isPanelWindow: is('panel'),
    isNotesWindow: is('notes'),
    isPracticeWindow: is('practice'),
    isHubBrightnessWindow: is('hubbrightness'),
    isAuthWindow: is('auth'),
    isPermissionsWindow: is('permissions'),
    isUpdateWindow: is('update'),
    isWhatsNewWindow: is('whatsnew'),
    isNotchWindow: is('notch'),
    isDetachedNoteWindow: route.startsWith('/detached-note') || route.startsWith('detached-note'),
  };
}

/** The note id of a detached note's route ("/detached-note?noteId=..."), or null. */
export function detachedNoteId(route: string): string | null {
  const query = route.indexOf('?');
  if (query === -1) return null;
  const id = new URLSearchParams(route.slice(query + 1)).get('noteId');
  return id ? id : null;
}
