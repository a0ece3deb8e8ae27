import { describe, expect, it } from 'vitest';
import { routeFromHash } from './App';

describe('routeFromHash', () => {
  it.each([
    ['', ''],
    ['#', ''],
    ['#/', ''],
    ['#/listen', 'listen'],
    ['#/detached-note?noteId=abc', 'detached-note'],
    ['#/settings/account', 'settings'],
  ])('%j is the route %j', (hash, route) => {
    expect(routeFromHash(hash)).toBe(route);
  });
});
