// A listen call answers asynchronously, so a component may be gone before its
// unlisten function arrives. A group remembers that and releases late arrivals
// at once; everything a component subscribed to is released together.

import { useEffect, type DependencyList } from 'react';
import { log } from './frontendLog';
import type { UnlistenFn } from './ipc';

export interface SubscriptionGroup {
  add(subscription: Promise<UnlistenFn>, what?: string): void;
  release(): void;
}

export function subscriptionGroup(): SubscriptionGroup {
  let cancelled = false;
  const held: UnlistenFn[] = [];
  return {
    add(subscription, what = 'event') {
      subscription.then(
        (unlisten) => {
          if (cancelled) unlisten();
          else held.push(unlisten);
        },
        (error: unknown) => {
          // The view goes on without this subscription.
          log.warn(`Failed to subscribe to ${what}`, { error: String(error) });
        },
      );
    },
    release() {
      cancelled = true;
      for (const unlisten of held.splice(0)) unlisten();
    },
  };
}

/** Runs `subscribe` on mount (and when deps change) and releases its subscriptions on unmount. */
export function useSubscriptions(
  subscribe: (add: SubscriptionGroup['add']) => void,
  deps: DependencyList,
): void {
  useEffect(() => {
    const group = subscriptionGroup();
    subscribe(group.add);
    return () => group.release();
    // The caller owns the dependency list, as with useEffect itself.
  }, deps);
}
