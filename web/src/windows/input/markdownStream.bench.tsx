// The page's work on one chunk of a streamed answer of 20k-24k UTF-16 units
// (each chunk carries the whole answer so far, 80 units more than the last,
// and after the last chunk the stream starts again at 20k):
// the cut of the Markdown into blocks (of the text as the renderer hands it
// over, its unfinished marks closed), and the render of it to the DOM, for
// the answer component (only the text after its finished blocks is lexed)
// and for a plain full render. Listen shows an answer and its translation at
// once, so both are measured with two answers streaming side by side.
// Run with: npx vitest bench --run src/windows/input/markdownStream.bench.tsx

import { act, render, type RenderResult } from '@testing-library/react';
import type { ReactNode } from 'react';
import { bench, describe } from 'vitest';
import { defaultRehypePlugins, parseMarkdownIntoBlocks, Streamdown } from 'streamdown';
import { createBlockSplitter, type BlockParser } from './markdownBlocks';
import { MarkdownAnswer } from './MarkdownAnswer';

const REHYPE = Object.entries(defaultRehypePlugins)
  .filter(([name]) => name !== 'raw')
  .map(([, plugin]) => plugin);

const SECTION = [
  '## A queue in {n} steps\n\n',
  'A queue keeps its items in the order they came, so the **first** in is the first out; section {n} looks at why.\n\n',
  '- push at the back\n- pop at the front\n- peek without taking\n\n',
  '```ts\nconst q: number[] = [];\nq.push({n});\nq.shift();\n```\n\n',
  '| operation | cost |\n|---|---|\n| push | O(1) |\n| pop | O(1) |\n\n',
  '> Keep the ring buffer when the size is known.\n\n',
].join('');

function answerOf(units: number, word: string): string {
  let text = '';
  for (let n = 1; text.length < units; n += 1) text += SECTION.replaceAll('{n}', String(n)).replaceAll('queue', word);
  return text.slice(0, units);
}

const CHUNK = 80;
const FROM = 20_000;
const TO = 24_000;
const ANSWERS = [answerOf(TO, 'queue'), answerOf(TO, 'file')];
const OPTIONS = { time: 2000, warmupTime: 300 };

const STEPS = (TO - FROM) / CHUNK;

// The index of the next chunk, 1 to STEPS and round again.
function counter() {
  let step = 0;
  return () => (step = step >= STEPS ? 1 : step + 1);
}

// What the renderer hands its block cutter for a text: the text with its
// unfinished marks closed (an open code fence, bold, a link).
function closedMarks(text: string): string {
  let seen = '';
  const capture = (markdown: string) => {
    seen = markdown;
    return [];
  };
  render(<Streamdown parseMarkdownIntoBlocksFn={capture}>{text}</Streamdown>).unmount();
  return seen;
}

const CUT_INPUTS = ANSWERS.map((a) => Array.from({ length: STEPS + 1 }, (_, k) => closedMarks(a.slice(0, FROM + k * CHUNK))));

function cutBench(count: number, cutters: () => BlockParser[]) {
  const next = counter();
  let cut = cutters();
  return () => {
    const step = next();
    if (step === 1) {
      cut = cutters();
      for (let i = 0; i < count; i += 1) (cut[i] as BlockParser)((CUT_INPUTS[i] as string[])[0] as string);
    }
    for (let i = 0; i < count; i += 1) (cut[i] as BlockParser)((CUT_INPUTS[i] as string[])[step] as string);
  };
}

function FullRender({ text }: { text: string }) {
  return (
    <Streamdown skipHtml rehypePlugins={REHYPE} className="ask-markdown text-sm">
      {text}
    </Streamdown>
  );
}

// Mounted once; after the last chunk the stream goes back to FROM units.
function renderBench(count: number, View: (props: { text: string }) => ReactNode) {
  const next = counter();
  let view: RenderResult | null = null;
  const page = (texts: string[]) => (
    <div>
      {texts.map((text, i) => (
        <View key={i} text={text} />
      ))}
    </div>
  );
  return () => {
    const at = FROM + next() * CHUNK;
    const texts = ANSWERS.slice(0, count).map((a) => a.slice(0, at));
    if (view === null) {
      act(() => {
        view = render(page(texts));
      });
      return;
    }
    act(() => view?.rerender(page(texts)));
  };
}

for (const count of [1, 2]) {
  const answers = count === 1 ? 'one answer' : 'two answers at once';
  describe(`cut into blocks, a chunk at ${FROM}-${TO} units, ${answers}`, () => {
    bench('kept blocks, tail lexed', cutBench(count, () => ANSWERS.map(() => createBlockSplitter())), OPTIONS);
    bench('full cut', cutBench(count, () => ANSWERS.map(() => parseMarkdownIntoBlocks)), OPTIONS);
  });
  describe(`rendered, a chunk at ${FROM}-${TO} units, ${answers}`, () => {
    bench('answer component', renderBench(count, MarkdownAnswer), OPTIONS);
    bench('full render', renderBench(count, FullRender), OPTIONS);
  });
}
