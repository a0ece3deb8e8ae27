// A scrolling list that, once it is long, puts in the DOM only the entries on
// screen and a margin around them; two empty spacers stand for the rest, so
// the list scrolls as it did with every entry in it. A short list renders all
// its entries and nothing else.

import { useCallback, useLayoutEffect, useRef, useState, type ComponentPropsWithoutRef, type ReactElement } from 'react';

/** Lists with more entries than this render only what is on screen. */
export const WINDOW_FROM = 200;
/** How far past the visible part, above and below, entries are kept in the DOM. */
export const OVERSCAN_PX = 480;
/** The height assumed for an entry before one was measured. */
const FIRST_GUESS_PX = 20;

export interface WindowedListProps<T> extends Omit<ComponentPropsWithoutRef<'section'>, 'children'> {
  items: readonly T[];
  itemKey: (item: T) => string;
  /** One element for one entry, with `itemKey(item)` as its key. */
  renderItem: (item: T) => ReactElement;
}

/** The index of the first entry whose end lies past `y`. */
function firstEndingAfter(ends: readonly number[], y: number): number {
  let lo = 0;
  let hi = ends.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if ((ends[mid] as number) > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

export function WindowedList<T>({ items, itemKey, renderItem, onScroll, ...sectionProps }: WindowedListProps<T>) {
  const ref = useRef<HTMLElement | null>(null);
  const heights = useRef(new Map<string, number>());
  // Entries not measured yet count as tall as the first one measured.
  const guess = useRef<number | null>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  const [, setMeasured] = useState(0);
  const pinnedToEnd = useRef(false);
  const windowed = items.length > WINDOW_FROM;

  const readView = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
  }, []);

  const estimate = guess.current ?? FIRST_GUESS_PX;
  const ends: number[] = [];
  if (windowed) {
    let at = 0;
    for (const item of items) {
      at += heights.current.get(itemKey(item)) ?? estimate;
      ends.push(at);
    }
  }
  const total = ends.length > 0 ? (ends[ends.length - 1] as number) : 0;
  const start = windowed ? Math.max(0, firstEndingAfter(ends, view.top - OVERSCAN_PX)) : 0;
  const end = windowed ? Math.min(items.length, firstEndingAfter(ends, view.top + view.height + OVERSCAN_PX) + 1) : items.length;
  const above = start > 0 ? (ends[start - 1] as number) : 0;
  const below = total - (end > 0 ? (ends[end - 1] as number) : 0);

  // Measures the entries in the DOM (all of them once a short list nears the
  // length where it is windowed, so their heights are known then); when one
  // above the top of the view turns out taller or shorter than counted, the
  // view moves by as much, so what is on screen stays where it is.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || items.length <= WINDOW_FROM / 2) return;
    const first = windowed ? 1 : 0;
    let changed = false;
    let shift = 0;
    for (let i = start; i < end; i += 1) {
      const child = el.children[i - start + first] as HTMLElement | undefined;
      if (!child) break;
      const key = itemKey(items[i] as T);
      const measured = child.offsetHeight;
      // Nothing is laid out while the page is hidden: the counts stand.
      if (measured === 0) continue;
      guess.current ??= measured;
      const known = heights.current.get(key);
      if (measured === known) continue;
      heights.current.set(key, measured);
      const counted = known ?? estimate;
      if (windowed && measured !== counted) {
        changed = true;
        if ((ends[i] as number) - counted < view.top) shift += measured - counted;
      }
    }
    if (!windowed) return;
    // A view at the end of the list stays at the end (where a jump to the end
    // put it), instead of following entries above it.
    if (shift !== 0 && view.height > 0 && view.top + view.height >= total - 1) pinnedToEnd.current = true;
    else if (shift !== 0) el.scrollTop += shift;
    if (pinnedToEnd.current) {
      el.scrollTop = el.scrollHeight;
      if (!changed) pinnedToEnd.current = false;
    }
    if (changed) setMeasured((n) => n + 1);
    readView();
  });

  const onScrolled = (event: React.UIEvent<HTMLElement>) => {
    if (windowed) readView();
    onScroll?.(event);
  };

  if (!windowed) {
    return (
      <section ref={ref} onScroll={onScroll} {...sectionProps}>
        {items.map(renderItem)}
      </section>
    );
  }
  // The list keeps the view in place itself; the browser's own scroll
  // anchoring would move it a second time.
  return (
    <section ref={ref} onScroll={onScrolled} {...sectionProps} style={{ ...sectionProps.style, overflowAnchor: 'none' }}>
      <div aria-hidden="true" data-windowed-spacer="above" style={{ height: above }} />
      {items.slice(start, end).map(renderItem)}
      <div aria-hidden="true" data-windowed-spacer="below" style={{ height: below }} />
    </section>
  );
}
