import { beforeEach, expect, it } from 'vitest';
import type { CommandResults } from './commands.generated';
import { invokeCommand } from './ipc';

beforeEach(() => {
  delete window.__VORN__;
});

it('sends the command and its arguments as the bridge expects them', async () => {
  const sent: unknown[] = [];
  window.__VORN__ = {
    label: 'main',
    onEvent: null,
    post: async (message) => {
      sent.push(JSON.parse(message));
      return '{"ok":3}';
    },
  };
  await expect(invokeCommand('cleanup_old_notes', { autoDeleteDays: 30 })).resolves.toBe(3);
  await invokeCommand('get_notes');
  expect(sent).toEqual([
    { cmd: 'cleanup_old_notes', args: { autoDeleteDays: 30 } },
    { cmd: 'get_notes', args: {} },
  ]);
});

// Never run: the type check (tsc) holds every call below to the core's
// declarations; a line marked @ts-expect-error that compiles fails the check.
export function refusedCalls(): void {
  // @ts-expect-error a name the core does not have
  void invokeCommand('no_such_command');
  // @ts-expect-error a misspelt argument key
  void invokeCommand('cleanup_old_notes', { autoDeleteDay: 30 });
  // @ts-expect-error an argument of the wrong JSON type
  void invokeCommand('cleanup_old_notes', { autoDeleteDays: '30' });
  // @ts-expect-error a required argument left out
  void invokeCommand('delete_note');
  // @ts-expect-error a fixed result given another type
  void invokeCommand<string>('quit');
  // Optional arguments may be absent or null.
  void invokeCommand('filter_notes', { noteType: null });
  void invokeCommand('get_ask_document_context', { maxCharacters: 10 });
  // A fixed result needs no type from the caller.
  const removed: Promise<CommandResults['cleanup_old_notes']> = invokeCommand('cleanup_old_notes', { autoDeleteDays: 1 });
  void removed;
}
