import { act, cleanup, fireEvent, render, renderHook } from '@testing-library/react';
import { useState, type MouseEvent as ReactMouseEvent } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ResizeHandle } from '../../components/ResizeHandle';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { nextDockZones, useDockZones, type DockZones } from './useDockZones';
import { useDockDrag } from './useDockDrag';
import { useHudDrag } from './useHudDrag';
import { useThrottledResize } from './useThrottledResize';

// Frames run only when a test says so, like a display that has not refreshed yet.
let frames = new Map<number, FrameRequestCallback>();
let nextFrame = 1;
function runFrame() {
  const pending = [...frames.values()];
  frames = new Map();
  for (const callback of pending) callback(performance.now());
}

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge('listen');
  frames = new Map();
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => {
    const id = nextFrame++;
    frames.set(id, cb);
    return id;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

const dockCalls = () => bridge.calls.filter((c) => c.cmd.startsWith('dock_drag_'));

describe('useDockDrag', () => {
  function mountArea() {
    const area = document.createElement('div');
    area.className = 'draggable-area';
    area.innerHTML = '<span id="plain">x</span><div class="no-drag"><button id="button">b</button></div>';
    document.body.append(area);
    renderHook(() => {
      const [dragging, setDragging] = useState(false);
      useDockDrag('listen', dragging, setDragging);
      return dragging;
    });
    return area;
  }

  it.each<[string, string, number, boolean]>([
    ['a left press on the area', '#plain', 0, true],
    ['a press on a button inside no-drag', '#button', 0, false],
    ['a right press on the area', '#plain', 2, false],
  ])('%s starts a drag: %s', (_name, selector, button, starts) => {
    const area = mountArea();
    fireEvent.mouseDown(area.querySelector(selector)!, { button, screenX: 1, screenY: 1 });
    expect(dockCalls().length).toBe(starts ? 1 : 0);
  });

  it('sends screen positions in physical pixels and one move per frame with the newest position', async () => {
    vi.stubGlobal('devicePixelRatio', 2);
    const area = mountArea();
    fireEvent.mouseDown(area.querySelector('#plain')!, { button: 0, screenX: 500, screenY: 300 });
    for (let i = 1; i <= 30; i++) fireEvent.mouseMove(window, { screenX: 500 + i, screenY: 300 });
    act(() => runFrame());
    fireEvent.mouseMove(window, { screenX: 600, screenY: 310 });
    fireEvent.mouseUp(window);
    act(() => runFrame());
    await flush();
    expect(dockCalls()).toEqual([
      { cmd: 'dock_drag_start', args: { window: 'listen', mouseX: 1000, mouseY: 600 } },
      { cmd: 'dock_drag_move', args: { window: 'listen', mouseX: 1060, mouseY: 600 } },
      { cmd: 'dock_drag_end', args: { window: 'listen' } },
    ]);
  });
});

describe('useDockZones', () => {
  it.each<[DockZones, Parameters<typeof nextDockZones>[1], DockZones]>([
    [{ left: false, middle: false, right: false }, { windowType: 'listen', inZone: true }, { left: false, middle: true, right: false }],
    [{ left: false, middle: true, right: false }, { windowType: 'panel', inZone: true }, { left: false, middle: true, right: true }],
    [{ left: true, middle: true, right: true }, { windowType: 'listen', inZone: true, dragEnded: true }, { left: false, middle: false, right: false }],
  ])('%j with %j gives %j', (zones, change, expected) => {
    expect(nextDockZones(zones, change)).toEqual(expected);
  });

  it('follows the events addressed to its window', async () => {
    bridge = installFakeBridge('main');
    const { result } = renderHook(() => useDockZones());
    await act(() => flush());
    act(() => bridge.deliver('dock-zone-changed', { windowType: 'listen', inZone: true, isDocked: false, dragEnded: false }, 'main'));
    expect(result.current.middle).toBe(true);
    act(() => bridge.deliver('dock-zone-changed', { windowType: 'listen', inZone: false, isDocked: true, dragEnded: true }, 'main'));
    expect(result.current).toEqual({ left: false, middle: false, right: false });
  });
});

describe('useThrottledResize', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));
  afterEach(() => vi.useRealTimers());
  // The next frame is drawn, and the task after it runs.
  const drawFrame = () => {
    runFrame();
    act(() => vi.advanceTimersByTime(0));
  };

  it('runs once per throttle period while deps change every 50 ms, and after the last change', () => {
    const calls: number[] = [];
    const start = Date.now();
    const trigger = () => calls.push(Date.now() - start);
    const { rerender } = renderHook(({ n }) => useThrottledResize({ triggerResize: trigger, deps: [n], isRealtime: true, initialDelayMs: 10_000, throttleMs: 150 }), {
      initialProps: { n: 0 },
    });
    drawFrame();
    for (let n = 1; n <= 10; n++) {
      act(() => vi.advanceTimersByTime(50));
      rerender({ n });
      drawFrame();
    }
    // The trailing call is due 100 ms after the last change.
    act(() => vi.advanceTimersByTime(100));
    drawFrame();
    act(() => vi.advanceTimersByTime(400));
    drawFrame();
    // The first change at 0 ms runs at once; then every 150 ms; the last change (500 ms) gets a trailing call.
    expect(calls).toEqual([0, 150, 300, 450, 600]);
  });

  it('without realtime runs at each change, and once after the initial delay', () => {
    const trigger = vi.fn();
    const { rerender } = renderHook(({ n }) => useThrottledResize({ triggerResize: trigger, deps: [n] }), {
      initialProps: { n: 0 },
    });
    drawFrame();
    rerender({ n: 1 });
    drawFrame();
    expect(trigger).toHaveBeenCalledTimes(2);
    act(() => vi.advanceTimersByTime(300));
    expect(trigger).toHaveBeenCalledTimes(3);
  });

  it('measures once the next frame is drawn, once for all the changes before it, and never after unmounting', () => {
    const trigger = vi.fn();
    const { rerender, unmount } = renderHook(({ n }) => useThrottledResize({ triggerResize: trigger, deps: [n], initialDelayMs: 10_000 }), {
      initialProps: { n: 0 },
    });
    rerender({ n: 1 });
    rerender({ n: 2 });
    // Nothing measures while the events that changed the page are handled, nor before the frame is drawn.
    act(() => vi.advanceTimersByTime(0));
    expect(trigger).not.toHaveBeenCalled();
    runFrame();
    expect(trigger).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(0));
    expect(trigger).toHaveBeenCalledTimes(1);
    rerender({ n: 3 });
    runFrame();
    unmount();
    act(() => vi.advanceTimersByTime(0));
    expect(trigger).toHaveBeenCalledTimes(1);
  });
});

describe('ResizeHandle', () => {
  async function press(bounds: { minWidth: number; maxWidth: number; minHeight: number; maxHeight: number }, onResizeStart?: () => void) {
    bridge.on('plugin:window|inner_size', () => ({ width: 1920, height: 1200 }));
    bridge.on('plugin:window|scale_factor', () => 2);
    const { getByTestId } = render(<ResizeHandle {...bounds} {...(onResizeStart ? { onResizeStart } : {})} />);
    fireEvent.mouseDown(getByTestId('resize-handle'), { screenX: 100, screenY: 100 });
    await act(() => flush());
  }
  const moveTo = async (x: number, y: number) => {
    fireEvent.mouseMove(window, { screenX: x, screenY: y });
    act(() => runFrame());
    await flush();
  };
  const sizes = () => bridge.calls.filter((c) => c.cmd === 'plugin:window|set_size').map((c) => [c.args.width, c.args.height]);

  it('calls onResizeStart once the pointer has moved 3 pixels, and only once', async () => {
    const onResizeStart = vi.fn();
    await press({ minWidth: 400, maxWidth: 1400, minHeight: 200, maxHeight: 800 }, onResizeStart);
    await moveTo(102, 100);
    expect(onResizeStart).not.toHaveBeenCalled();
    expect(sizes()).toEqual([[1924, 1200]]);
    await moveTo(103, 100);
    await moveTo(110, 105);
    expect(onResizeStart).toHaveBeenCalledTimes(1);
  });

  it('keeps the size within its bounds', async () => {
    await press({ minWidth: 760, maxWidth: 1600, minHeight: 480, maxHeight: 1100 });
    await moveTo(100 - 500, 100 + 900);
    // 960 x 600 points at scale 2, dragged 500 left and 900 down.
    expect(sizes()).toEqual([[1520, 2200]]);
  });

  it('coalesces the moves of one frame into one resize', async () => {
    await press({ minWidth: 400, maxWidth: 1400, minHeight: 200, maxHeight: 800 });
    for (let i = 1; i <= 20; i++) fireEvent.mouseMove(window, { screenX: 100 + i, screenY: 100 });
    act(() => runFrame());
    await flush();
    fireEvent.mouseUp(window);
    await moveTo(300, 300);
    expect(sizes()).toEqual([[1960, 1200]]);
  });
});

describe('useHudDrag', () => {
  const hudCalls = () => bridge.calls.filter((c) => c.cmd.startsWith('hud_drag_'));

  function mountHandle() {
    const handle = document.createElement('div');
    handle.innerHTML = '<span id="plain">grab</span><button id="button" class="no-drag"><svg id="icon"></svg></button>';
    document.body.append(handle);
    const { result, unmount } = renderHook(() => useHudDrag());
    // The hook's handler is what the HUB puts on its cards' onMouseDown.
    handle.addEventListener('mousedown', (event) => result.current(event as unknown as ReactMouseEvent));
    return { handle, unmount };
  }

  it.each<[string, string, number, boolean]>([
    ['a left press on the handle', '#plain', 0, true],
    ['a press inside a no-drag button', '#icon', 0, false],
    ['a middle press', '#plain', 1, false],
    ['a right press', '#plain', 2, false],
  ])('%s starts a drag: %s', async (_name, selector, button, starts) => {
    const { handle } = mountHandle();
    fireEvent.mouseDown(handle.querySelector(selector)!, { button, screenX: 10, screenY: 20 });
    fireEvent.mouseMove(window, { screenX: 30, screenY: 40 });
    act(() => runFrame());
    fireEvent.mouseUp(window);
    await flush();
    expect(hudCalls().map((c) => c.cmd)).toEqual(starts ? ['hud_drag_start', 'hud_drag_move', 'hud_drag_end'] : []);
  });

  it('sends one move per frame with the newest physical position, and none after the release', async () => {
    vi.stubGlobal('devicePixelRatio', 1.5);
    const { handle } = mountHandle();
    fireEvent.mouseDown(handle.querySelector('#plain')!, { button: 0, screenX: 100, screenY: 50 });
    for (let i = 1; i <= 10; i++) fireEvent.mouseMove(window, { screenX: 100 + i, screenY: 50 + i });
    act(() => runFrame());
    act(() => runFrame());
    fireEvent.mouseMove(window, { screenX: 200, screenY: 80 });
    fireEvent.mouseUp(window);
    act(() => runFrame());
    fireEvent.mouseMove(window, { screenX: 300, screenY: 90 });
    act(() => runFrame());
    await flush();
    expect(hudCalls()).toEqual([
      { cmd: 'hud_drag_start', args: { mouseX: 150, mouseY: 75 } },
      { cmd: 'hud_drag_move', args: { mouseX: 165, mouseY: 90 } },
      { cmd: 'hud_drag_end', args: {} },
    ]);
  });

  it('goes on after a failed start, and unmounting drops a pending frame', async () => {
    bridge.on('hud_drag_start', () => {
      throw new Error('main window not found');
    });
    const { handle, unmount } = mountHandle();
    fireEvent.mouseDown(handle.querySelector('#plain')!, { button: 0, screenX: 1, screenY: 1 });
    fireEvent.mouseMove(window, { screenX: 2, screenY: 2 });
    act(() => runFrame());
    fireEvent.mouseMove(window, { screenX: 3, screenY: 3 });
    unmount();
    act(() => runFrame());
    await flush();
    expect(hudCalls().map((c) => c.cmd)).toEqual(['hud_drag_start', 'hud_drag_move']);
    expect(frames.size).toBe(0);
  });
});
