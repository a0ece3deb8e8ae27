import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { OVERSCAN_PX, WINDOW_FROM, WindowedList } from './WindowedList';

// jsdom lays nothing out: entries are as tall as their data-h says, the list
// shows 160 px, and scrollTop keeps what it is given within the content.
const VIEW_PX = 160;
const scrollTops = new WeakMap<Element, number>();
const saved = {
  offsetHeight: Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetHeight'),
  clientHeight: Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight'),
  scrollTop: Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTop'),
  scrollHeight: Object.getOwnPropertyDescriptor(Element.prototype, 'scrollHeight'),
};
/** The spacers' heights and the entries' data-h, added up. */
function contentHeight(el: Element): number {
  let sum = 0;
  for (const child of Array.from(el.children) as HTMLElement[]) sum += parseFloat(child.style.height || child.dataset.h || '0');
  return sum;
}
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'offsetHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return Number(this.dataset.h ?? 0);
    },
  });
  Object.defineProperty(Element.prototype, 'clientHeight', {
    configurable: true,
    get(this: Element) {
      return this.tagName === 'SECTION' ? VIEW_PX : 0;
    },
  });
  Object.defineProperty(Element.prototype, 'scrollHeight', {
    configurable: true,
    get(this: Element) {
      return contentHeight(this);
    },
  });
  Object.defineProperty(Element.prototype, 'scrollTop', {
    configurable: true,
    get(this: Element) {
      return scrollTops.get(this) ?? 0;
    },
    set(this: Element, value: number) {
      scrollTops.set(this, Math.max(0, Math.min(value, contentHeight(this) - VIEW_PX)));
    },
  });
});
afterAll(() => {
  for (const [name, descriptor] of Object.entries(saved)) {
    if (descriptor) Object.defineProperty(name === 'offsetHeight' ? HTMLElement.prototype : Element.prototype, name, descriptor);
  }
});
afterEach(cleanup);

interface Entry {
  key: string;
  text: string;
  height: number;
}

const entries = (count: number, height: (i: number) => number = () => 20, from = 0): Entry[] =>
  Array.from({ length: count }, (_, i) => ({ key: `e${from + i}`, text: `entry ${from + i}`, height: height(from + i) }));

const Row = (e: Entry) => (
  <p key={e.key} data-h={e.height}>
    {e.text}
  </p>
);

function List({ items }: { items: Entry[] }) {
  return <WindowedList data-view="list" className="max-h-40 overflow-y-auto" items={items} itemKey={(e) => e.key} renderItem={Row} />;
}

const section = (container: HTMLElement) => container.querySelector('section') as HTMLElement;
const shown = (container: HTMLElement) => Array.from(section(container).querySelectorAll('p')).map((p) => p.textContent);
/** The spacer's height; a short list has none. */
const spacer = (container: HTMLElement, side: 'above' | 'below') =>
  parseFloat(container.querySelector<HTMLElement>(`[data-windowed-spacer=${side}]`)?.style.height ?? '0');

/** Where entry `text` starts in the list, counting the spacer above it. */
function offsetOf(container: HTMLElement, text: string): number {
  let at = spacer(container, 'above');
  for (const p of Array.from(section(container).querySelectorAll('p'))) {
    if (p.textContent === text) return at;
    at += Number(p.dataset.h);
  }
  throw new Error(`${text} is not in the DOM`);
}

function scrollTo(container: HTMLElement, top: number) {
  act(() => {
    section(container).scrollTop = top;
    fireEvent.scroll(section(container));
  });
}

describe('WindowedList', () => {
  it('renders a short list whole, exactly as a plain list', () => {
    const items = entries(WINDOW_FROM);
    const { container } = render(<List items={items} />);
    const plain = render(
      <section data-view="list" className="max-h-40 overflow-y-auto">
        {items.map(Row)}
      </section>,
    );
    expect(container.innerHTML).toBe(plain.container.innerHTML);
  });

  it('puts only the entries around the view in the DOM of a long list, over the same scroll height', () => {
    const { container } = render(<List items={entries(1000)} />);
    const count = () => shown(container).length;
    const height = () => spacer(container, 'above') + 20 * count() + spacer(container, 'below');
    expect(count()).toBeLessThanOrEqual((VIEW_PX + 2 * OVERSCAN_PX) / 20 + 2);
    expect(shown(container)[0]).toBe('entry 0');
    expect(height()).toBe(20_000);

    scrollTo(container, 10_000);
    expect(shown(container)).toContain('entry 500');
    expect(shown(container)).toContain('entry 507');
    expect(offsetOf(container, 'entry 500')).toBe(10_000);
    expect(count()).toBeLessThanOrEqual((VIEW_PX + 2 * OVERSCAN_PX) / 20 + 2);
    expect(height()).toBe(20_000);

    scrollTo(container, 20_000 - VIEW_PX);
    expect(shown(container).at(-1)).toBe('entry 999');
    expect(spacer(container, 'below')).toBe(0);
  });

  it('keeps what is on screen in place when entries above it measure taller than counted', () => {
    // Entries 380-399 are twice as tall as the rest; none was measured yet.
    const items = entries(1000, (i) => (i >= 380 && i < 400 ? 40 : 20));
    const { container } = render(<List items={items} />);
    scrollTo(container, 8_000); // entry 400, as counted before any was measured
    expect(section(container).scrollTop).toBe(8_400);
    expect(offsetOf(container, 'entry 400')).toBe(8_400);
  });

  it('keeps a view that jumped to the end at the end while entries there measure taller than counted', () => {
    const items = entries(1000, (i) => (i >= 950 ? 40 : 20));
    const { container } = render(<List items={items} />);
    scrollTo(container, 20_000 - VIEW_PX); // the end, as counted before any was measured
    const el = section(container);
    expect(el.scrollTop).toBe(el.scrollHeight - VIEW_PX);
    expect(offsetOf(container, 'entry 999') + 40).toBe(el.scrollTop + VIEW_PX);
  });

  it('keeps what is on screen when a scrolled list grows long enough to be windowed', () => {
    const height = (i: number) => (i % 3 === 0 ? 40 : 20);
    const { container, rerender } = render(<List items={entries(WINDOW_FROM - 10, height)} />);
    scrollTo(container, 2_000);
    const top = () => {
      const at = section(container).scrollTop;
      const hit = Array.from(section(container).querySelectorAll('p')).find((p) => offsetOf(container, p.textContent ?? '') + Number(p.dataset.h) > at);
      return { text: hit?.textContent, y: offsetOf(container, hit?.textContent ?? '') - at };
    };
    const before = top();
    rerender(<List items={entries(WINDOW_FROM + 100, height)} />);
    expect(container.querySelector('[data-windowed-spacer]')).not.toBeNull();
    expect(top()).toEqual(before);
  });

  it('keeps the view and its entries where they are while entries are added and grow below it', () => {
    let items = entries(1000);
    const { container, rerender } = render(<List items={items} />);
    scrollTo(container, 10_000);
    const before = shown(container);
    items = [...items.slice(0, 999), { ...(items[999] as Entry), text: 'entry 999 and more', height: 60 }, ...entries(100, () => 20, 1000)];
    rerender(<List items={items} />);
    expect(section(container).scrollTop).toBe(10_000);
    expect(shown(container)).toEqual(before);
    expect(offsetOf(container, 'entry 500')).toBe(10_000);

    scrollTo(container, 20_000);
    expect(shown(container)).toContain('entry 999 and more');
    expect(offsetOf(container, 'entry 1000')).toBe(20_040);
  });
});
