import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentWindowLabel, emit, emitTo, invoke, listen, type NativeEvent } from './ipc';

interface FakeBridge {
  post: (message: string) => Promise<string>;
  onEvent: ((json: string) => void) | null;
  label: string;
  sent: Array<{ cmd: string; args: Record<string, unknown> }>;
  deliver: (event: string, payload: unknown, target?: string | null) => void;
}

/** Answers every command with `reply`, as the injected script would. */
function installBridge(reply: string = '{"ok":null}', label = 'main'): FakeBridge {
  const fake: FakeBridge = {
    sent: [],
    onEvent: null,
    label,
    post: async (message) => {
      fake.sent.push(JSON.parse(message));
      return reply;
    },
    deliver: (event, payload, target = null) =>
      fake.onEvent?.(JSON.stringify({ event, payload, target })),
  };
  window.__VORN__ = fake;
  return fake;
}

beforeEach(() => {
  delete window.__VORN__;
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('invoke', () => {
  it.each([
    ['a string', '{"ok":"1.3.4"}', '1.3.4'],
    ['null', '{"ok":null}', null],
    ['false', '{"ok":false}', false],
    ['an object', '{"ok":{"a":[1,2]}}', { a: [1, 2] }],
  ])('resolves with the ok value when it is %s', async (_name, reply, expected) => {
    installBridge(reply);
    await expect(invoke('get_thing')).resolves.toEqual(expected);
  });

  it('sends the command and its arguments, with an empty object by default', async () => {
    const fake = installBridge();
    await invoke('get_manual_notes', { olderThanDays: 3 });
    await invoke('plugin:app|version');
    expect(fake.sent).toEqual([
      { cmd: 'get_manual_notes', args: { olderThanDays: 3 } },
      { cmd: 'plugin:app|version', args: {} },
    ]);
  });

  it('rejects with the error text itself, not an Error', async () => {
    installBridge('{"err":"Impossible de masquer la fenêtre"}');
    const reason = await invoke('hide').catch((e: unknown) => e);
    expect(reason).toBe('Impossible de masquer la fenêtre');
  });

  it('rejects with a text when the reply is not an envelope', async () => {
    installBridge('{"neither":1}');
    const reason = await invoke('x').catch((e: unknown) => e);
    expect(typeof reason).toBe('string');
  });
});

describe('listen', () => {
  it('delivers only the named event, and with a target only events addressed to it', async () => {
    const fake = installBridge();
    const any: Array<NativeEvent<unknown>> = [];
    const mine: Array<NativeEvent<unknown>> = [];
    await listen('notes:created', (e) => any.push(e));
    await listen('notes:created', (e) => mine.push(e), { target: 'main' });

    fake.deliver('notes:created', { id: 1 }, null);
    fake.deliver('notes:created', { id: 2 }, 'main');
    fake.deliver('notes:created', { id: 3 }, 'panel');
    fake.deliver('notes:deleted', { id: 4 }, 'main');

    expect(any.map((e) => e.payload)).toEqual([{ id: 1 }, { id: 2 }, { id: 3 }]);
    expect(mine).toEqual([{ event: 'notes:created', payload: { id: 2 } }]);
  });

  it('stops delivering after unlisten, and a second unlisten leaves other handlers alone', async () => {
    const fake = installBridge();
    const first = vi.fn();
    const second = vi.fn();
    const unlistenFirst = await listen('tick', first);
    await listen('tick', second);

    unlistenFirst();
    unlistenFirst();
    fake.deliver('tick', 1);

    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('does not call a handler that an earlier handler removed during the same event', async () => {
    const fake = installBridge();
    const later = vi.fn();
    let unlistenLater = () => {};
    await listen('tick', () => unlistenLater());
    unlistenLater = await listen('tick', later);

    fake.deliver('tick', 1);
    fake.deliver('tick', 2);

    expect(later).not.toHaveBeenCalled();
  });

  it('keeps dispatching to the others when one handler throws', async () => {
    const fake = installBridge();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const survivor = vi.fn();
    await listen('tick', () => {
      throw new Error('view fault');
    });
    await listen('tick', survivor);

    fake.deliver('tick', 1);

    expect(survivor).toHaveBeenCalledTimes(1);
  });
});

describe('emit and emitTo', () => {
  it('send the event plug-in commands with the payload', async () => {
    const fake = installBridge();
    await emit('toggle-background-opacity', { on: true });
    await emitTo('panel', 'adjust-background-opacity');
    expect(fake.sent).toEqual([
      { cmd: 'plugin:event|emit', args: { event: 'toggle-background-opacity', payload: { on: true } } },
      {
        cmd: 'plugin:event|emit_to',
        args: { target: 'panel', event: 'adjust-background-opacity', payload: null },
      },
    ]);
  });
});

describe('without the native bridge', () => {
  it('rejects commands, resolves a no-op unlisten and knows no label', async () => {
    await expect(invoke('anything')).rejects.toBe('native bridge unavailable');
    await expect(emit('tick', 1)).rejects.toBe('native bridge unavailable');
    const unlisten = await listen('tick', () => {});
    expect(() => {
      unlisten();
      unlisten();
    }).not.toThrow();
    expect(currentWindowLabel()).toBeNull();
  });
});
