import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { defaultRehypePlugins, parseMarkdownIntoBlocks, Streamdown } from 'streamdown';
import { createBlockSplitter } from './markdownBlocks';
import { MarkdownAnswer } from './MarkdownAnswer';

afterEach(cleanup);

const REHYPE = Object.entries(defaultRehypePlugins)
  .filter(([name]) => name !== 'raw')
  .map(([, plugin]) => plugin);

interface Case {
  name: string;
  text: string;
}

// Answers as they grow, chunk by chunk: each cut may fall mid-word, mid-line or
// inside a mark.
const CASES: Case[] = [
  {
    name: 'headings',
    text: '# Title\n\nSome intro text.\n\n## Second heading\n\nMore words here.\n\nSetext\n======\n\n### Third\nright under\n',
  },
  {
    name: 'a list continuing across chunks',
    text:
      'Steps:\n\n- first item\n- second item\n\n- third item after a blank line\n  continued line\n\n' +
      '    indented code inside the item\n\nAfter the list.\n\n1. one\n2. two\n\n3. three\n- other bullet\n',
  },
  {
    name: 'a code fence, open then closed',
    text: 'Intro.\n\n```ts\nconst a = 1;\n\n\nconst b = `x`;\n```\n\nAfter code.\n\n~~~\nplain\n~~~\n',
  },
  {
    name: 'tables',
    text: 'Compare:\n\n| a | b |\n|---|:-:|\n| 1 | **2** |\n| 3 | 4 |\n\nText after.\n\nx | y\n--|--\n5 | 6\n',
  },
  {
    name: 'block quotes',
    text: '> quoted line one\n> line two\nlazy line\n\n> second quote\n>\n> - listed\n\nplain\n\n> last',
  },
  {
    name: 'paragraphs split mid-word with inline marks',
    text:
      'The **quick** brown fox jumps over the *lazy* dog with `code` and [a link](https://example.com).\n\n' +
      'Second paragraph ~~struck~~ continues\nacross a line.\n\n---\n\nThird, after a rule, with $$x$$ maths.',
  },
  {
    name: 'plain paragraphs and text that only looks plain',
    text:
      'Plain prose, with "quotes", (parens), 1, 2: done!\n\n12. Not prose\n\n2024 was fine.\n\n7) seven\n\n' +
      'Trailing spaces  \n\nInner  double  spaces.\n\nSee www.example.com or https://example.com/x now.\n\n' +
      'Mail a@b.co.\n\nCafé naïve, 日本語のテキスト。\n\n  Indented two.\n\n    Indented four.\n\nA line\nbroken in two.\n\n' +
      '-dash start\n\n+ plus\n\n= equals\n\nAn &amp; entity, a \\* star, 5 < 6.\n\n\u00a0spaced\u00a0\n\nEnd',
  },
  {
    name: 'link definitions and footnotes',
    text: 'See [the docs][d] and a note[^1].\n\n[d]: https://example.com\n\nMore text.\n\n[^1]: The note.\n\nEnd.',
  },
];

// Every length of the text, so every place a chunk can end is tried.
function* prefixes(text: string, step: number): Generator<string> {
  for (let n = 1; n < text.length; n += step) yield text.slice(0, n);
  yield text;
}

function FullRender({ text, className }: { text: string; className: string }) {
  return (
    <Streamdown skipHtml rehypePlugins={REHYPE} className={className}>
      {text}
    </Streamdown>
  );
}

describe('streamed answers cut into blocks', () => {
  it('gives the full cut at every length of every answer', () => {
    for (const c of CASES) {
      const split = createBlockSplitter();
      for (const text of prefixes(c.text, 1)) {
        expect(split(text), `${c.name} at ${JSON.stringify(text)}`).toEqual(parseMarkdownIntoBlocks(text));
      }
    }
  });

  it('gives the full cut when the text so far is rewritten, not only grown', () => {
    const split = createBlockSplitter();
    const steps = [
      'Intro.\n\n```js\nlet a\n```',
      'Intro.\n\n```js\nlet a = 1\n',
      'Intro.\n\n```js\nlet a = 1\n```\n\nDone **now**',
      'Intro.\n\n```js\nlet a = 1\n```\n\nDone **now** and more',
      'Other intro.\n\n- a\n- b\n\n- c',
      'Other intro.\n\n- a\n- b\n\n- c\n\nEnd.\n\n',
      '',
      'Fresh.',
    ];
    for (const text of steps) expect(split(text), JSON.stringify(text)).toEqual(parseMarkdownIntoBlocks(text));
  });

  it('gives the full cut for answers built at random from the pieces that tie blocks together', () => {
    // Lines that continue, close or merge blocks: lazy lines, setext marks,
    // nested and indented items, open fences, HTML blocks, $$ maths.
    const pieces = ['# H\n', 'para text\n', '\n', '\n\n', '- item\n', '  - nested\n', '1. one\n', '    code\n', '```\n',
      '~~~js\n', '> quote\n', 'lazy\n', '===\n', '---\n', '| a | b |\n', '|---|---|\n', '$$\n', 'x $$ y\n', '<div>\n',
      '</div>\n', '<!-- c\n', '-->\n', '* star\n', '2) paren\n', 'word **bold', ' *em* ', '`tick', '\t tab\n'];
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
    const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)] as T;
    for (let answer = 0; answer < 300; answer += 1) {
      let text = '';
      for (let n = 5 + Math.floor(random() * 30); n > 0; n -= 1) text += pick(pieces);
      const split = createBlockSplitter();
      const step = 1 + Math.floor(random() * 6);
      for (let k = 1; k <= text.length; k += step) {
        // A chunk may also end with marks the renderer closed for it.
        const chunk = text.slice(0, k) + (random() < 0.2 ? pick(['**', '`', '\n```', '*']) : '');
        expect(split(chunk), JSON.stringify(chunk)).toEqual(parseMarkdownIntoBlocks(chunk));
      }
    }
  });

  it('gives the full cut for answers of one line', () => {
    // One line is one block, but for the marks that the lexer rewrites or
    // that tie it to other text.
    const pieces = ['#', ' ', '-', '*', '+', '1.', '2)', '`', '```', '~~~', '$$', '$', '<div>', '</div>', '<!--', '-->', '|',
      '>', '[^1]', '[a]:', 'word', '    ', '\t', '=', '---', '**', '_', '\\', '&amp;', '<br>', ':', 'http://a.b', '\r'];
    let seed = 11;
    const random = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
    for (let answer = 0; answer < 5000; answer += 1) {
      let text = '';
      for (let n = 1 + Math.floor(random() * 8); n > 0; n -= 1) text += pieces[Math.floor(random() * pieces.length)];
      expect(createBlockSplitter()(text), JSON.stringify(text)).toEqual(parseMarkdownIntoBlocks(text));
    }
  });

  it('lexes only the tail of a growing answer', () => {
    const seen: string[] = [];
    const split = createBlockSplitter((markdown) => {
      seen.push(markdown);
      return parseMarkdownIntoBlocks(markdown);
    });
    let text = '';
    for (let i = 0; i < 200; i += 1) {
      text += `Paragraph ${i} says something about queues.\n\n`;
      split(text);
    }
    const last = seen[seen.length - 1] as string;
    // The new paragraph and the two before it are lexed again, not the 197 before them.
    expect(last.length).toBeLessThanOrEqual(3 * 'Paragraph 199 says something about queues.\n\n'.length);
    expect(seen.slice(10).every((m) => m.length < 200)).toBe(true);
  });
});

describe('MarkdownAnswer while an answer streams', () => {
  it.each(CASES)('shows at each chunk exactly what a full render of that text shows: $name', (c) => {
    const live = render(<MarkdownAnswer text="" />);
    for (const text of prefixes(c.text, 5)) {
      live.rerender(<MarkdownAnswer text={text} />);
      const full = render(<FullRender text={text} className="ask-markdown text-sm" />);
      expect(live.container.innerHTML, `${c.name} at ${JSON.stringify(text)}`).toBe(full.container.innerHTML);
      full.unmount();
    }
  });

  it('keeps the DOM of finished blocks across chunks and renders only the growing one', () => {
    const blocks = ['# Plan\n\n', 'First we **measure**.\n\n', '- one\n- two\n\n', 'Then we cut the'];
    const view = render(<MarkdownAnswer text={blocks.join('')} />);
    const root = () => view.container.firstElementChild as HTMLElement;
    const before = Array.from(root().children);
    expect(before.map((el) => el.tagName)).toEqual(['H1', 'P', 'UL', 'P']);
    const mutated = new Set<Node>();
    const observer = new MutationObserver((records) => records.forEach((r) => mutated.add(r.target)));
    observer.observe(root(), { subtree: true, childList: true, characterData: true, attributes: true });
    act(() => view.rerender(<MarkdownAnswer text={`${blocks.join('')} work in two.`} />));
    const changed = [...observer.takeRecords().map((r) => r.target), ...mutated];
    observer.disconnect();
    const after = Array.from(root().children);
    expect(after.slice(0, 3)).toEqual(before.slice(0, 3));
    for (let i = 0; i < 3; i += 1) expect(after[i]).toBe(before[i]);
    // Nothing inside the finished blocks was touched.
    expect(changed.some((node) => before.slice(0, 3).some((el) => el.contains(node)))).toBe(false);
    expect(after[3]?.textContent).toBe('Then we cut the work in two.');
  });

  it('keeps the look of a Listen answer under its own class', () => {
    const text = 'A **short** answer.';
    const live = render(<MarkdownAnswer text={text} className="text-sm" />);
    const full = render(<FullRender text={text} className="text-sm" />);
    expect(live.container.innerHTML).toBe(full.container.innerHTML);
  });
});
