import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { AUTH_MAX_POLLS, useAuth } from './useAuth';

let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge('main');
});
afterEach(() => {
  removeFakeBridge();
  vi.useRealTimers();
});

const polls = () => bridge.commands().filter((c) => c === 'get_auth_state').length;
async function seconds(n: number) {
  for (let i = 0; i < n; i++) {
    await act(async () => {
      vi.advanceTimersByTime(1000);
      await flush();
    });
  }
}

describe('useAuth', () => {
  it('polls 30 times while signed out, then again after a success event', async () => {
    bridge.on('get_auth_state', () => ({ isAuthenticated: false, token: null }));
    const { result } = renderHook(() => useAuth());
    await act(() => flush());
    await seconds(40);
    expect(polls()).toBe(AUTH_MAX_POLLS);
    expect(result.current).toEqual({ isAuthenticated: false, isLoading: false, error: null });

    bridge.on('get_auth_state', () => ({ isAuthenticated: true, token: 't' }));
    await act(async () => {
      bridge.deliver('auth:callback-success', { token: 't' });
      await flush();
    });
    await seconds(5);
    expect(polls()).toBe(AUTH_MAX_POLLS + 1);
    expect(result.current.isAuthenticated).toBe(true);
  });

  it.each<[string, () => unknown, { isAuthenticated: boolean; isLoading: boolean; error: string | null }]>([
    ['a command not built yet', () => { throw new Error('get_auth_state is not available yet'); }, { isAuthenticated: false, isLoading: false, error: 'Failed to get auth state' }],
    ['a null answer', () => null, { isAuthenticated: false, isLoading: false, error: null }],
  ])('reads %s as signed out', async (_name, answer, state) => {
    bridge.on('get_auth_state', answer);
    const { result } = renderHook(() => useAuth());
    await act(() => flush());
    expect(result.current).toEqual(state);
  });

  it('times a silent poll out after 10 s', async () => {
    bridge.on('get_auth_state', () => new Promise(() => {}));
    const { result } = renderHook(() => useAuth());
    await seconds(10);
    expect(result.current.error).toBe('Failed to get auth state');
    // The hung poll kept later ticks from stacking up.
    expect(polls()).toBe(1);
  });

  it('stops on a callback error and shows its text until sign-out', async () => {
    bridge.on('get_auth_state', () => ({ isAuthenticated: false, token: null }));
    const { result } = renderHook(() => useAuth());
    await act(async () => {
      bridge.deliver('auth:callback-error', 'Token ou code manquant dans l\'URL');
      await flush();
    });
    const before = polls();
    await seconds(5);
    expect(polls()).toBe(before);
    expect(result.current.error).toBe("Token ou code manquant dans l'URL");
    await act(async () => {
      bridge.deliver('auth:signed-out');
      await flush();
    });
    expect(result.current).toEqual({ isAuthenticated: false, isLoading: false, error: null });
  });

  it('ignores an answer that arrives after unmount and leaves no timer or listener', async () => {
    let answer: (v: unknown) => void = () => {};
    bridge.on('get_auth_state', () => new Promise((resolve) => (answer = resolve)));
    const { result, unmount } = renderHook(() => useAuth());
    await act(() => flush());
    unmount();
    answer({ isAuthenticated: true, token: 't' });
    await act(() => flush());
    expect(result.current.isLoading).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
    const before = polls();
    bridge.deliver('auth:callback-success', { token: 't' });
    await seconds(2);
    expect(polls()).toBe(before);
  });
});
