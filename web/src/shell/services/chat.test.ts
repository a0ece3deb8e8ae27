import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { ChatService, type TextChatEnd } from './chat';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge('input');
});
afterEach(() => removeFakeBridge());

const question = [{ role: 'user' as const, content: 'hi' }];

describe('ChatService commands', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    [
      'streamChat with only messages and token',
      () => ChatService.streamChat(question, 't'),
      'stream_chat',
      { messages: question, token: 't', model: null, feature: null },
    ],
    [
      'streamChat with a model and a feature',
      () => ChatService.streamChat(question, 't', 'gpt-5', 'vision'),
      'stream_chat',
      { messages: question, token: 't', model: 'gpt-5', feature: 'vision' },
    ],
    [
      'streamClaudeChat',
      () => ChatService.streamClaudeChat(question, 't', 'claude-sonnet-5'),
      'stream_claude_chat',
      { messages: question, token: 't', model: 'claude-sonnet-5', feature: null },
    ],
  ])('%s', async (_name, call, cmd, args) => {
    await call();
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it('rejects with the core text unchanged', async () => {
    bridge.on('stream_claude_chat', () => {
      throw new Error('CLAUDE_REQUEST_REJECTED');
    });
    await expect(ChatService.streamClaudeChat(question, 't', 'claude-fast')).rejects.toBe('CLAUDE_REQUEST_REJECTED');
  });
});

describe('ChatService events', () => {
  it('hands chunks and the end addressed to this window to the handlers, in order', async () => {
    const seen: unknown[] = [];
    const stopChunks = await ChatService.onTextChatChunk((text) => seen.push(text));
    const stopEnd = await ChatService.onTextChatEnd((end) => seen.push(end));
    const end: TextChatEnd = { finishReason: 'stop', model: 'gpt-4o-mini', success: true, usage: { total_tokens: 3 } };

    bridge.deliver('text-chat-chunk', 'Hel', 'input');
    bridge.deliver('text-chat-chunk', 'not mine', 'notes');
    bridge.deliver('text-chat-chunk', 'broadcast', null);
    bridge.deliver('text-chat-chunk', '', 'input');
    bridge.deliver('text-chat-end', end, 'input');
    stopChunks();
    stopEnd();
    bridge.deliver('text-chat-chunk', 'after', 'input');

    expect(seen).toEqual(['Hel', '', end]);
  });
});
