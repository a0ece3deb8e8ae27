import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import { startsDockDrag } from '../../shell/window/useDockDrag';
import { ToastProvider } from '../../shell/toast/ToastProvider';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge } from '../../test/fakeBridge';
import { ListenLiveLayout, SIDE_PANEL_DEFAULT, SIDE_PANEL_MAX, SIDE_PANEL_MIN } from './ListenLiveLayout';
import { ListenResizeHandle } from './ListenResizeHandle';
import { ListenWindow } from './ListenWindow';

beforeAll(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en' });
});
afterEach(() => {
  cleanup();
  document.documentElement.removeAttribute('dir');
});

describe('ListenResizeHandle', () => {
  it('shows the direction of the drag from 2 pixels on and clears it on release', () => {
    const onPointerDown = vi.fn();
    const view = render(<ListenResizeHandle onPointerDown={onPointerDown} onKeyDown={() => {}} />);
    const grip = view.getByRole('button', { name: 'Resize side panel' });
    expect(grip.getAttribute('title')).toBe('Drag to resize side panel');
    expect(grip.classList.contains('no-drag')).toBe(true);

    fireEvent.pointerDown(grip, { clientX: 100 });
    expect(onPointerDown).toHaveBeenCalledTimes(1);
    expect(grip.dataset.dragging).toBe('true');
    const steps: Array<[number, string | undefined]> = [
      [101, undefined], // 1 pixel: nothing yet
      [97, 'left'],
      [98, 'left'], // 1 pixel back from 97: still left
      [100, 'right'],
    ];
    for (const [x, direction] of steps) {
      fireEvent.pointerMove(window, { clientX: x });
      expect(grip.dataset.direction, `pointer at ${x}`).toBe(direction);
    }
    fireEvent.pointerUp(window);
    expect(grip.dataset.direction).toBeUndefined();
    expect(grip.dataset.dragging).toBeUndefined();
    fireEvent.pointerMove(window, { clientX: 50 });
    expect(grip.dataset.direction).toBeUndefined();
  });
});

describe('ListenLiveLayout', () => {
  function mount() {
    const view = render(
      <ListenLiveLayout>
        <div data-view="listen-answer">answer</div>
        {false}
        <section data-view="listen-requests">questions</section>
        <details data-field="listen-diagnostics" />
      </ListenLiveLayout>,
    );
    const row = view.container.querySelector('[data-field=listen-columns]') as HTMLElement;
    vi.spyOn(row, 'getBoundingClientRect').mockReturnValue({ width: 500 } as DOMRect);
    const side = () => view.container.querySelector('[data-field=listen-side-panel]') as HTMLElement;
    const grip = view.getByRole('button', { name: 'Resize side panel' });
    return { view, side, grip };
  }
  const percent = (el: HTMLElement) => Number.parseFloat(el.style.width);

  it('puts the questions in the side panel and everything else in the main column', () => {
    const { view, side } = mount();
    expect(side().querySelector('[data-view=listen-requests]')).not.toBeNull();
    const main = view.container.querySelector('[data-field=listen-main-column]') as HTMLElement;
    expect([...main.children].map((c) => c.getAttribute('data-view') ?? c.getAttribute('data-field'))).toEqual([
      'listen-answer',
      'listen-diagnostics',
    ]);
    expect(percent(side())).toBe(SIDE_PANEL_DEFAULT);
  });

  interface Case {
    name: string;
    rtl: boolean;
    dx: number;
    want: number;
  }
  it.each<Case>([
    // 50 pixels of a 500-pixel row are 10 percent.
    { name: 'towards the main column widens it', rtl: false, dx: -50, want: SIDE_PANEL_DEFAULT + 10 },
    { name: 'towards the edge narrows it', rtl: false, dx: 50, want: SIDE_PANEL_DEFAULT - 10 },
    { name: 'right to left: towards the main column widens it', rtl: true, dx: 50, want: SIDE_PANEL_DEFAULT + 10 },
    { name: 'far past the edge stops at the minimum', rtl: false, dx: 400, want: SIDE_PANEL_MIN },
    { name: 'far into the main column stops at the maximum', rtl: false, dx: -400, want: SIDE_PANEL_MAX },
  ])('dragging the grip $name', ({ rtl, dx, want }) => {
    if (rtl) document.documentElement.setAttribute('dir', 'rtl');
    const { side, grip } = mount();
    if (rtl) vi.spyOn(window, 'getComputedStyle').mockReturnValue({ direction: 'rtl' } as CSSStyleDeclaration);
    fireEvent.pointerDown(grip, { clientX: 200, button: 0 });
    fireEvent.pointerMove(window, { clientX: 200 + dx });
    fireEvent.pointerUp(window);
    expect(percent(side())).toBeCloseTo(want);
    // Released: the pointer no longer resizes.
    fireEvent.pointerMove(window, { clientX: 0 });
    expect(percent(side())).toBeCloseTo(want);
    vi.restoreAllMocks();
  });

  it('the arrow keys move the grip: left widens the panel, right narrows it, within the bounds', () => {
    const { side, grip } = mount();
    fireEvent.keyDown(grip, { key: 'ArrowLeft' });
    expect(percent(side())).toBe(SIDE_PANEL_DEFAULT + 4);
    for (let i = 0; i < 20; i += 1) fireEvent.keyDown(grip, { key: 'ArrowRight' });
    expect(percent(side())).toBe(SIDE_PANEL_MIN);
    fireEvent.keyDown(grip, { key: 'Enter' });
    expect(percent(side())).toBe(SIDE_PANEL_MIN);
  });
});

describe('the Listen page as a dock drag source', () => {
  beforeEach(async () => {
    useSettingsStore.setState({ audioSource: 'mic' });
    const bridge = installFakeBridge('listen');
    Object.assign(bridge, { nativeCapture: true });
    bridge.on('get_listen_requests', () => []);
    bridge.on('get_context_attachments', () => []);
  });
  afterEach(() => removeFakeBridge());

  it('a left press on its title or grip bar starts a drag; on its tabs, its grip and its resize corner none', async () => {
    const view = render(
      <ToastProvider>
        <ListenWindow />
      </ToastProvider>,
    );
    await act(async () => {
      await flush(30);
    });
    const $ = (selector: string) => view.container.querySelector(selector) as Element;
    const press = (target: Element, button = 0) => {
      const event = new MouseEvent('mousedown', { button, bubbles: true });
      Object.defineProperty(event, 'target', { value: target });
      return startsDockDrag(event);
    };
    expect($('[data-field=drag-handle]').getAttribute('aria-hidden')).toBe('true');
    expect(press($('[data-view=listen] h1'))).toBe(true);
    expect(press($('[data-field=drag-handle]'))).toBe(true);
    expect(press($('[data-view=listen] h1'), 2)).toBe(false);
    for (const selector of [
      '[data-action=listen-tab-live]',
      '[data-action=listen-tab-context]',
      '[data-action=listen-resize-side-panel]',
      '[data-testid=resize-handle]',
    ]) {
      expect(press($(selector)), selector).toBe(false);
    }
    // The body of the page is for reading and pressing, not for moving the window.
    expect(press($('[data-action=listen-toggle]'))).toBe(false);
  });
});
