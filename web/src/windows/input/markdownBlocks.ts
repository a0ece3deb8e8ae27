// Cutting a streamed answer into Markdown blocks without lexing all of it on
// every chunk. Each chunk carries the whole answer so far; the blocks of the
// previous text that the new text still holds, and that no later text can
// change, are kept as they were, and only the text from there on is lexed.
// The result is always the list that `parseMarkdownIntoBlocks` gives for the
// whole text, so the page shows exactly what a full render shows.

import { parseMarkdownIntoBlocks } from 'streamdown';

export type BlockParser = (markdown: string) => string[];

// Texts the cut treats as a whole: footnotes ("[^") and link definitions
// ("]:") tie blocks to each other, and carriage returns are rewritten first.
const WHOLE_TEXT_MARKS = ['[^', ']:', '\r'];

function needsWholeText(text: string, from: number): boolean {
  return WHOLE_TEXT_MARKS.some((mark) => text.includes(mark, from));
}

interface Previous {
  input: string;
  blocks: string[];
  /** The input had none of the whole-text marks. */
  plain: boolean;
}

/** How long a start `text` has in common with `before`. */
function commonStart(before: string, text: string): number {
  if (text.startsWith(before)) return before.length;
  let same = 0;
  let differs = Math.min(before.length, text.length) + 1;
  while (differs - same > 1) {
    const mid = (same + differs) >>> 1;
    if (text.startsWith(before.slice(0, mid))) same = mid;
    else differs = mid;
  }
  return same;
}

/**
 * How many leading blocks of `prev` stay as they are in `text`, and where the
 * text after them starts: the block cut off there must end in a blank line,
 * so nothing after it can join it (its lexer's view ends there), and the
 * block after it must still be in `text` unchanged and not have been the last
 * one (its first line was complete, so the decision that ended the kept block
 * stands).
 */
function kept(prev: Previous, text: string): { count: number; from: number } {
  const same = commonStart(prev.input, text);
  const { blocks } = prev;
  // Walk back from the end: `end` is where block `i` ends in the old input.
  let end = prev.input.length;
  for (let i = blocks.length - 1; i >= 1; i -= 1) {
    const block = blocks[i] as string;
    const start = end - block.length;
    if (i <= blocks.length - 2 && end <= same && (blocks[i - 1] as string).endsWith('\n\n')) return { count: i, from: start };
    end = start;
  }
  return { count: 0, from: 0 };
}

// A line that opens a list item: its marker alone on the line is cut with a
// line break added.
const LIST_START = /^\s*(?:[-+*]|\d)/;

/**
 * The full cut, except that a text of one line is its own single block: the
 * lexer takes tens of milliseconds over a long paragraph in the page's engine
 * and can only give that block back.
 */
export function cutBlocks(markdown: string): string[] {
  if (markdown !== '' && !markdown.includes('\n') && !markdown.includes('\r') && !LIST_START.test(markdown)) {
    return [markdown];
  }
  return parseMarkdownIntoBlocks(markdown);
}

/**
 * A block cutter with its own memory of the last text it cut, for one
 * rendered answer. `parse` is the full cutter (injectable for tests).
 */
export function createBlockSplitter(parse: BlockParser = cutBlocks): BlockParser {
  let prev: Previous | null = null;
  return (text: string) => {
    if (prev !== null && prev.input === text) return prev.blocks;
    const { count, from } = prev !== null && prev.plain ? kept(prev, text) : { count: 0, from: 0 };
    let blocks: string[];
    let plain: boolean;
    if (count > 0 && prev !== null && !needsWholeText(text, from)) {
      blocks = prev.blocks.slice(0, count).concat(parse(text.slice(from)));
      plain = true;
    } else {
      blocks = parse(text);
      plain = !needsWholeText(text, 0);
    }
    // Offsets are taken from the block lengths: a cut that does not add up to
    // its text is never built on.
    if (plain && blocks.reduce((sum, block) => sum + block.length, 0) !== text.length) plain = false;
    prev = { input: text, blocks, plain };
    return blocks;
  };
}
