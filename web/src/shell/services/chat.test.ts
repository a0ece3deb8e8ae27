import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { ChatService, shortenVisionConversation, VISION_REFUSED, type ChatMessage, type TextChatEnd } from './chat';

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
  it('hands a failed end its error text', async () => {
    const errors: (string | null | undefined)[] = [];
    const stop = await ChatService.onTextChatEnd((end) => errors.push(end.success ? 'ok' : end.error));
    bridge.deliver('text-chat-end', { success: false, model: null, usage: null, error: 'Rate limit exceeded' }, 'input');
    bridge.deliver('text-chat-end', { success: false, model: null, usage: null }, 'input');
    stop();
    expect(errors).toEqual(['Rate limit exceeded', undefined]);
  });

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

describe('ChatService.streamVisionChat', () => {
  const u = (content: string) => ({ role: 'user' as const, content });
  const a = (content: string) => ({ role: 'assistant' as const, content });
  const s = (content: string) => ({ role: 'system' as const, content });

  it('sends the prompt, the image, the shortened conversation and the capture time', async () => {
    await ChatService.streamVisionChat('what is this', 'data:image/jpeg;base64,AA==', 't', 3000, {
      messages: [s('brief'), a('  '), u('earlier'), a('ok'), u('now')],
      capturedAt: 17,
    });
    expect(bridge.calls).toEqual([
      {
        cmd: 'stream_vision_chat',
        args: {
          prompt: 'what is this',
          imageData: 'data:image/jpeg;base64,AA==',
          token: 't',
          maxTokens: 3000,
          messages: [s('brief'), u('earlier'), a('ok'), u('now')],
          capturedAt: 17,
        },
      },
    ]);
  });

  it('sends no conversation when none is given', async () => {
    await ChatService.streamVisionChat('p', 'img', 't');
    expect(bridge.calls[0]?.args).toEqual({ prompt: 'p', imageData: 'img', token: 't', maxTokens: null, messages: null, capturedAt: null });
  });

  it.each<[string, ChatMessage[]]>([
    ['no message', []],
    ['the last from the assistant', [u('q'), a('a')]],
    ['the last too long', [u('x'.repeat(20_001))]],
  ])('refuses %s and sends nothing', async (_name, messages) => {
    await expect(ChatService.streamVisionChat('p', 'img', 't', null, { messages })).rejects.toBe(VISION_REFUSED);
    expect(bridge.calls).toEqual([]);
  });
});

describe('shortenVisionConversation', () => {
  const u = (content: string) => ({ role: 'user' as const, content });
  const a = (content: string) => ({ role: 'assistant' as const, content });

  it('keeps the newest history within 16,000 units and at most 39 messages', () => {
    const long = Array.from({ length: 60 }, (_, i) => (i % 2 ? a(`a${i}`) : u(`u${i}`)));
    long.push(u('last'));
    const kept = shortenVisionConversation(long);
    expect(kept).toHaveLength(39);
    expect(kept[kept.length - 1]).toEqual(u('last'));
    expect(kept[0]).toEqual(long[long.length - 39]);

    const big = [u('x'.repeat(9_000)), a('y'.repeat(6_000)), u('z'.repeat(9_000))];
    // 9,000 + 6,000 fit; the first 9,000 would pass 16,000 and stops the walk.
    expect(shortenVisionConversation(big).map((m) => m.content.length)).toEqual([6_000, 9_000]);
  });

  it('cuts the system message to what the last one leaves and never splits a surrogate pair', () => {
    const emoji = '\u{1F600}'; // two UTF-16 units
    const system = { role: 'system' as const, content: 'ab' + emoji.repeat(10) };
    const last = u('q'.repeat(19_995)); // leaves 5 units: "ab" and one emoji and a half
    const kept = shortenVisionConversation([system, a('dropped, no room'), last]);
    expect(kept[0]).toEqual({ role: 'system', content: 'ab' + emoji });
    expect(kept[1]).toEqual(last);
    expect(kept).toHaveLength(2);
    const total = kept.reduce((n, m) => n + m.content.length, 0);
    expect(total).toBeLessThanOrEqual(20_000);
  });
});
