import { act, cleanup, render } from '@testing-library/react';
import { Component, Suspense, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { lazyView } from './lazyView';

function Greeting({ name }: { name: string }) {
  return <p data-field="greeting">hello {name}</p>;
}

class Catch extends Component<{ children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override render() {
    return this.state.failed ? <p data-field="failed">failed</p> : this.props.children;
  }
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

afterEach(cleanup);

describe('lazyView', () => {
  it('paints a preloaded view in the first render, with no fallback', async () => {
    const view = lazyView(async () => Greeting);
    await view.preload();
    expect(view.isLoaded()).toBe(true);
    const { container } = render(
      <Suspense fallback={<p data-field="fallback" />}>
        <view.View name="Ada" />
      </Suspense>,
    );
    // No act() flush: the view is there synchronously.
    expect(container.querySelector('[data-field="fallback"]')).toBeNull();
    expect(container.querySelector('[data-field="greeting"]')?.textContent).toBe('hello Ada');
  });

  it('shows the fallback only until a view rendered before its chunk arrived', async () => {
    const chunk = deferred<typeof Greeting>();
    const view = lazyView(() => chunk.promise);
    const { container } = render(
      <Suspense fallback={<p data-field="fallback" />}>
        <view.View name="Bo" />
      </Suspense>,
    );
    expect(container.querySelector('[data-field="fallback"]')).not.toBeNull();
    await act(async () => chunk.resolve(Greeting));
    expect(container.querySelector('[data-field="fallback"]')).toBeNull();
    expect(container.querySelector('[data-field="greeting"]')?.textContent).toBe('hello Bo');
  });

  it('loads the chunk once for every caller', async () => {
    const load = vi.fn(async () => Greeting);
    const view = lazyView(load);
    await Promise.all([view.preload(), view.preload()]);
    render(
      <Suspense fallback={null}>
        <view.View name="Cy" />
      </Suspense>,
    );
    await view.preload();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('hands a failed load to the error boundary and tries again on the next preload', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const load = vi
      .fn<() => Promise<typeof Greeting>>()
      .mockRejectedValueOnce(new Error('chunk missing'))
      .mockResolvedValue(Greeting);
    const view = lazyView(load);
    const { container } = render(
      <Catch>
        <Suspense fallback={null}>
          <view.View name="Di" />
        </Suspense>
      </Catch>,
    );
    await act(async () => undefined);
    expect(container.querySelector('[data-field="failed"]')).not.toBeNull();
    await view.preload();
    expect(load).toHaveBeenCalledTimes(2);
    expect(view.isLoaded()).toBe(true);
    vi.restoreAllMocks();
  });
});
