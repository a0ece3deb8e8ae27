import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AsciiLogo } from '../../components/AsciiLogo';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { followPageVisibility, isPageHidden, onPageVisibility, PAGE_HIDDEN_CLASS } from './pageVisibility';

let documentHidden = false;
function setDocumentHidden(hidden: boolean) {
  documentHidden = hidden;
  document.dispatchEvent(new Event('visibilitychange'));
}
const rootHidden = () => document.documentElement.classList.contains(PAGE_HIDDEN_CLASS);

beforeEach(() => {
  documentHidden = false;
  vi.spyOn(document, 'hidden', 'get').mockImplementation(() => documentHidden);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  removeFakeBridge();
});

describe('page visibility', () => {
  let bridge: FakeBridge;
  let stop: () => void;
  beforeEach(async () => {
    bridge = installFakeBridge('listen');
    stop = followPageVisibility();
    await flush();
  });
  afterEach(() => stop());

  it('follows the page turning hidden and visible', () => {
    const seen: boolean[] = [];
    const unsubscribe = onPageVisibility((hidden) => seen.push(hidden));
    setDocumentHidden(true);
    expect([isPageHidden(), rootHidden()]).toEqual([true, true]);
    setDocumentHidden(false);
    expect([isPageHidden(), rootHidden()]).toEqual([false, false]);
    unsubscribe();
    setDocumentHidden(true);
    expect(seen).toEqual([true, false]);
  });

  interface Case {
    name: string;
    events: Array<{ window: string; visible: boolean }>;
    after?: () => void;
    hidden: boolean;
  }
  it.each<Case>([
    { name: 'its own window hidden', events: [{ window: 'listen', visible: false }], hidden: true },
    { name: 'another window hidden', events: [{ window: 'input', visible: false }], hidden: false },
    {
      name: 'its own window hidden, then shown',
      events: [
        { window: 'listen', visible: false },
        { window: 'listen', visible: true },
      ],
      hidden: false,
    },
    {
      name: 'hidden, then a pointer in the page',
      events: [{ window: 'listen', visible: false }],
      after: () => window.dispatchEvent(new Event('pointerdown')),
      hidden: false,
    },
    {
      name: 'hidden, then the window focused',
      events: [{ window: 'listen', visible: false }],
      after: () => window.dispatchEvent(new Event('focus')),
      hidden: false,
    },
  ])('the core reports $name', ({ events, after, hidden }) => {
    for (const e of events) bridge.deliver('window-visibility-changed', e);
    after?.();
    expect([isPageHidden(), rootHidden()]).toEqual([hidden, hidden]);
  });

  it('leaves the root clear once no longer followed', () => {
    bridge.deliver('window-visibility-changed', { window: 'listen', visible: false });
    expect(rootHidden()).toBe(true);
    stop();
    expect(rootHidden()).toBe(false);
    stop = followPageVisibility();
  });
});

describe('the ASCII logo loop', () => {
  // Every canvas call is a no-op; what matters is how often the loop runs.
  function stubCanvas() {
    const context = new Proxy({}, { get: (_t, key) => (key === 'measureText' ? () => ({ width: 1 }) : () => undefined), set: () => true });
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as unknown as CanvasRenderingContext2D);
  }

  function fakeFrames() {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    let callbacks = 0;
    const real = window.requestAnimationFrame.bind(window);
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) =>
      real((t) => {
        callbacks += 1;
        cb(t);
      }),
    );
    return { count: () => callbacks };
  }

  it('wakes 30 times a second at most, and not at all while the page is hidden', async () => {
    stubCanvas();
    const frames = fakeFrames();
    render(<AsciiLogo size={64} />);
    await act(async () => vi.advanceTimersByTime(1000));
    const shown = frames.count();
    expect(shown).toBeGreaterThanOrEqual(25);
    expect(shown).toBeLessThanOrEqual(32);

    setDocumentHidden(true);
    await act(async () => vi.advanceTimersByTime(100));
    const atHide = frames.count();
    await act(async () => vi.advanceTimersByTime(2000));
    expect(frames.count() - atHide).toBe(0);

    setDocumentHidden(false);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(frames.count() - atHide).toBeGreaterThanOrEqual(25);
  });
});
