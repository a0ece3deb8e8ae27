// Saves 1000 ms after the last change of the watched values, skipping the
// first render; a save still waiting or running when the view closes runs once
// more at once, and its failure is then ignored.

import { useEffect, useRef, useState } from 'react';

export type SaveState = 'saved' | 'saving' | 'error';

export const AUTOSAVE_DELAY_MS = 1000;

export function useAutoSave(save: () => Promise<unknown>, watched: readonly unknown[]): SaveState {
  const [state, setState] = useState<SaveState>('saved');
  const saveRef = useRef(save);
  saveRef.current = save;
  const first = useRef(true);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A change is waiting, or its save has not finished.
  const unfinished = useRef(false);
  const mounted = useRef(true);
  const run = useRef(0);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    unfinished.current = true;
    setState('saving');
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      const mine = ++run.current;
      saveRef.current().then(
        () => {
          if (mine !== run.current) return;
          unfinished.current = false;
          if (mounted.current) setState('saved');
        },
        () => {
          if (mine !== run.current) return;
          unfinished.current = false;
          if (mounted.current) setState('error');
        },
      );
    }, AUTOSAVE_DELAY_MS);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, watched);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (timer.current !== null) {
        clearTimeout(timer.current);
        timer.current = null;
      }
      if (unfinished.current) {
        unfinished.current = false;
        saveRef.current().catch(() => {});
      }
    };
  }, []);

  return state;
}
