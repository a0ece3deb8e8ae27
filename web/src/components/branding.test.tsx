import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AsciiLogo } from './AsciiLogo';
import { brightnessAt, cellMetrics, characterFor, SPHERE, targetShift } from './asciiLogoFrame';
import { logoGeometry } from './VornLogo';

describe('AsciiLogo frame', () => {
  it.each<[number, number, number, number]>([
    // A 128 px loading state: 128 x 1.3 / 30 rounds to 6.
    [128, 1.3, 6, 10],
    [40, 1.3, 3, 5],
    [1000, 0.62, 7, 12],
  ])('a %d px square with fill %d has cells %d wide and lines %d high', (side, fill, cell, line) => {
    expect(cellMetrics(side, side, fill)).toMatchObject({ cellWidth: cell, lineHeight: line, fontPx: line - 1 });
  });

  it.each<[number, string]>([
    [0, ' '],
    [0.049, ' '],
    [0.05, ' '],
    [0.5, '+'],
    [0.2, ':'],
    [1, '@'],
  ])('brightness %d draws %j', (brightness, char) => {
    expect(characterFor(brightness)).toBe(char);
  });

  it('lights the sphere from the upper left and leaves the middle of the ring dark', () => {
    const upperLeft = brightnessAt(SPHERE.x - 100, SPHERE.y - 100, 0, 72);
    const lowerRight = brightnessAt(SPHERE.x + 100, SPHERE.y + 100, 0, 72);
    expect(upperLeft).toBeGreaterThan(lowerRight);
    expect(brightnessAt(512 - 324, 512, 0, 72)).toBeCloseTo(0.8);
    expect(brightnessAt(400, 512, 0, 72)).toBe(0);
  });

  it.each<['thinking' | 'speaking' | 'listening' | 'idle', number, number, number]>([
    ['thinking', 0, 0, 0],
    ['thinking', 1.3, 0, -520],
    ['idle', 5, 1, 0],
    ['speaking', Math.PI / 12, 1, 22],
  ])('%s at %d s with level %d shifts %d', (mode, t, level, shift) => {
    expect(targetShift(mode, t, level)).toBeCloseTo(shift);
  });
});

describe('AsciiLogo motion', () => {
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  function mountWith(reducedMotion: boolean, alwaysAnimate: boolean) {
    const fillText = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({
      clearRect: vi.fn(),
      fillText,
    } as unknown as CanvasRenderingContext2D);
    vi.spyOn(HTMLCanvasElement.prototype, 'getBoundingClientRect').mockReturnValue({ width: 128, height: 128 } as DOMRect);
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: reducedMotion && q.includes('reduced-motion') }));
    const frames = vi.fn(() => 1);
    vi.stubGlobal('requestAnimationFrame', frames);
    vi.stubGlobal('cancelAnimationFrame', vi.fn());
    render(<AsciiLogo size={128} alwaysAnimate={alwaysAnimate} />);
    return { fillText, frames };
  }

  it('draws one still frame when the user prefers reduced motion', () => {
    const { fillText, frames } = mountWith(true, false);
    expect(fillText).toHaveBeenCalled();
    expect(frames).not.toHaveBeenCalled();
  });

  it('keeps animating with alwaysAnimate', () => {
    const { frames } = mountWith(true, true);
    expect(frames).toHaveBeenCalled();
  });
});

describe('VornLogo geometry', () => {
  it.each([
    [{}, 9.5, 12.5],
    [{ keepRingMax: true }, 16.5, 19.5],
    [{ slide: true, size: 14, stroke: 2, dot: 14 }, 0, 10],
  ])('%j: ring radius %d, slide distance %d', (props, radius, distance) => {
    expect(logoGeometry(props)).toMatchObject({ ringRadius: radius, slideDistance: distance });
  });
});
