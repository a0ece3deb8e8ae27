import { describe, expect, it } from 'vitest';
import { detachedNoteId, routeFlags, type RouteFlags } from './routeFlags';

type Flag = Exclude<keyof RouteFlags, 'route' | 'windowLocation'>;

describe('routeFlags', () => {
  it.each<[string, Flag | null]>([
    ['', 'isMainWindow'],
    ['#', 'isMainWindow'],
    ['#/', 'isMainWindow'],
    ['#/listen', 'isListenWindow'],
    ['#listen', 'isListenWindow'],
    ['#/input', 'isInputWindow'],
    ['#/help', 'isHelpWindow'],
    ['#/panel', 'isPanelWindow'],
    ['#notes', 'isNotesWindow'],
    ['#/practice', 'isPracticeWindow'],
    ['#/hubbrightness', 'isHubBrightnessWindow'],
    ['#/auth', 'isAuthWindow'],
    ['#/permissions', 'isPermissionsWindow'],
    ['#/update', 'isUpdateWindow'],
    ['#/whatsnew', 'isWhatsNewWindow'],
    ['#/notch', 'isNotchWindow'],
    ['#/detached-note?noteId=abc', 'isDetachedNoteWindow'],
    ['#detached-note', 'isDetachedNoteWindow'],
    ['#/listen?x=1', null],
    ['#/listening', null],
    ['#/unknown', null],
  ])('%j sets only %s', (hash, expected) => {
    const flags = routeFlags(hash);
    const set = (Object.keys(flags) as Array<keyof RouteFlags>).filter(
      (k) => k.startsWith('is') && flags[k] === true,
    );
    expect(set).toEqual(expected === null ? [] : [expected]);
  });

  it.each([
    ['', '', '#/'],
    ['#/listen', '/listen', '#/listen'],
    ['#listen', 'listen', '#/listen'],
  ])('%j has route %j and window location %j', (hash, route, location) => {
    expect(routeFlags(hash)).toMatchObject({ route, windowLocation: location });
  });
});

describe('detachedNoteId', () => {
  it.each([
    ['/detached-note?noteId=abc-1', 'abc-1'],
    ['/detached-note?noteId=a%20b&x=1', 'a b'],
    ['/detached-note', null],
    ['/detached-note?noteId=', null],
  ])('%j gives %j', (route, id) => {
    expect(detachedNoteId(route)).toBe(id);
  });
});
