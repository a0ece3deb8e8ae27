import { describe, expect, it } from 'vitest';
import { buildSystemMessage, DOCUMENTS_HEADING, routeRequest, type ContextSources } from './askContext';
import { nextHeight, wantedHeight, type AskMeasurements } from './askSizing';

const HEADING = DOCUMENTS_HEADING + '\n';
const EMOJI = '😀'; // two UTF-16 units

function sources(partial: Partial<ContextSources>): ContextSources {
  return { listenContext: null, transcript: [], documents: null, withCapture: false, ...partial };
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

const isLoneSurrogateAtEnd = (text: string) => {
  const last = text.charCodeAt(text.length - 1);
  return last >= 0xd800 && last <= 0xdbff;
};

describe('the system message', () => {
  const listenContext = { description: 'Interview at Acme', mode: 'interview', screenContext: 'An old analysis' };

  it.each<[string, Partial<ContextSources>, string | null]>([
    ['nothing known gives no message', {}, null],
    ['blank documents and blank lines give no message', { documents: '  \n ', transcript: [], listenContext: { description: '  ' } }, null],
    [
      'every line in order, headings verbatim',
      { listenContext, transcript: ['Them: hello', 'Me: hi'], documents: '  my CV  ' },
      'Meeting/context description: Interview at Acme\n\nListen mode: interview\n\n' +
        'Last screen analysis (may no longer reflect the current screen): An old analysis\n\n' +
        'Recent live transcript:\nThem: hello\nMe: hi\n\n' +
        HEADING + 'my CV',
    ],
    [
      'with a capture the stored analysis is left out',
      { listenContext, withCapture: true },
      'Meeting/context description: Interview at Acme\n\nListen mode: interview',
    ],
    ['documents alone', { documents: 'resume text' }, HEADING + 'resume text'],
  ])('%s', (_name, given, expected) => {
    expect(buildSystemMessage(sources(given))).toBe(expected);
  });

  it.each<[string, boolean, number, number]>([
    // kind, document budget, whole budget
    ['without a capture', false, 24_000, 32_000],
    ['with a capture', true, 9_000, 12_000],
  ])('%s: documents cut to their budget and the context to what is left, minus 2', (_name, withCapture, docs, total) => {
    const message = buildSystemMessage(
      sources({ withCapture, documents: 'd'.repeat(30_000), transcript: ['t'.repeat(40_000)] }),
    ) as string;
    const [context, documentPart] = message.split('\n\n' + DOCUMENTS_HEADING);
    expect((DOCUMENTS_HEADING + (documentPart as string)).length).toBe(docs);
    expect((context as string).length).toBe(total - docs - 2);
    expect(message.length).toBe(total);
  });

  it('a 30,000-character document leaves 7,998 units to the context without a capture', () => {
    const message = buildSystemMessage(sources({ documents: 'x'.repeat(30_000), transcript: ['y'.repeat(10_000)] })) as string;
    expect(message.indexOf('\n\n' + DOCUMENTS_HEADING)).toBe(7_998);
  });

  it('without a context part, the documents take their budget and nothing is subtracted', () => {
    const message = buildSystemMessage(sources({ documents: 'x'.repeat(30_000) })) as string;
    expect(message.length).toBe(24_000);
  });

  it.each<[string, (prefix: string) => Partial<ContextSources>]>([
    ['a document cut', (prefix) => ({ documents: prefix + EMOJI.repeat(20_000) })],
    ['a context cut', (prefix) => ({ documents: 'd'.repeat(30_000), transcript: [prefix + EMOJI.repeat(10_000)] })],
  ])('%s never splits a surrogate pair', (_name, given) => {
    // With one of the two prefixes an emoji straddles the cut.
    const lengths = ['', 'a'].map((prefix) => {
      const message = buildSystemMessage(sources(given(prefix))) as string;
      for (const part of message.split('\n\n')) expect(isLoneSurrogateAtEnd(part)).toBe(false);
      // The whole text survives a strict reading (the bridge's JSON reader refuses a lone surrogate).
      expect(LONE_SURROGATE.test(message)).toBe(false);
      return message.length;
    });
    expect(new Set(lengths).size).toBe(2); // one of them was cut a unit short
  });
});

describe('the route', () => {
  it.each<[string, boolean, string, string | undefined, ReturnType<typeof routeRequest>]>([
    ['a capture goes to vision, whatever the choice', true, 'claude-fast', 'gpt-5.6', { command: 'vision', provider: 'openai', model: null }],
    ['claude-fast', false, 'claude-fast', undefined, { command: 'claude', provider: 'anthropic', model: 'claude-haiku-4-5-20251001' }],
    ['claude-advanced', false, 'claude-advanced', 'gpt-5.6', { command: 'claude', provider: 'anthropic', model: 'claude-sonnet-5' }],
    ['GPT with a selected model', false, 'gpt', 'gpt-5.6', { command: 'chat', provider: 'openai', model: 'gpt-5.6' }],
    ['GPT without one leaves the native default', false, 'gpt', undefined, { command: 'chat', provider: 'openai', model: null }],
  ])('%s', (_name, capture, choice, selected, expected) => {
    expect(routeRequest(capture, choice, selected)).toEqual(expected);
  });
});

describe('the window height', () => {
  const base: AskMeasurements = { titleBar: 40, inputArea: 100, messageList: 250, screenAvailable: 1000, empty: false };

  it.each<[string, Partial<AskMeasurements>, number]>([
    ['content between the bounds: 40 + 100 + 250 + 40', {}, 430],
    ['more content is held at the upper bound', { messageList: 900 }, 480],
    ['nothing measured: 32 + 120 + 120 + 40, raised to the lower bound', { titleBar: null, inputArea: null, messageList: null }, 400],
    ['an empty conversation asks for 580', { empty: true, messageList: 10 }, 580],
    ['a small screen lowers the lower bound to 85 % of it', { screenAvailable: 300, messageList: 50 }, 255],
    ['no screen size counts as 800, whose 85 % is above 580', { screenAvailable: null, empty: true }, 580],
    ['the room below the window\'s top caps it', { empty: true, roomBelow: 501 }, 501],
    ['less room than the smallest user height is not used', { empty: true, roomBelow: 150 }, 580],
    ['ample room changes nothing', { messageList: 900, roomBelow: 2000 }, 480],
  ])('%s', (_name, partial, expected) => {
    expect(wantedHeight({ ...base, ...partial })).toBe(expected);
  });

  it.each<[string, number, Partial<AskMeasurements>, number | null]>([
    ['grows by more than 10', 380, {}, 430],
    ['never shrinks', 450, {}, null],
    ['a change of 10 or less is left', 422, {}, null],
    ['the same height is left', 430, {}, null],
    ['grows to the upper bound', 400, { messageList: 900 }, 480],
  ])('%s', (_name, current, partial, expected) => {
    expect(nextHeight(current, { ...base, ...partial })).toBe(expected);
  });
});
