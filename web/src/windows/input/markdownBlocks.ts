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
  /** Where each block starts in `input`. */
  starts: number[];
  /** The input had none of the whole-text marks. */
  plain: boolean;
}

/**
 * How many leading blocks of `prev` stay as they are in `text`: the block
 * cut off there must end in a blank line, so nothing after it can join it
 * (its lexer's view ends there), and the block after it must still be in
 * `text` unchanged and not have been the last one (its first line was
 * complete, so the decision that ended the kept block stands).
 */
function keptCount(prev: Previous, text: string): number {
  const last = prev.blocks.length - 2;
  let unchanged = 0;
  while (unchanged <= last && text.startsWith(prev.blocks[unchanged] as string, prev.starts[unchanged])) unchanged += 1;
  for (let kept = Math.min(unchanged - 1, last); kept >= 1; kept -= 1) {
    if ((prev.blocks[kept - 1] as string).endsWith('\n\n')) return kept;
  }
  return 0;
}

function startsOf(blocks: readonly string[], from: number, offset: number, into: number[]): number[] {
  let at = offset;
  for (let i = from; i < blocks.length; i += 1) {
    into.push(at);
    at += (blocks[i] as string).length;
  }
  return into;
}

/**
 * A block cutter with its own memory of the last text it cut, for one
 * rendered answer. `parse` is the full cutter (injectable for tests).
 */
export function createBlockSplitter(parse: BlockParser = parseMarkdownIntoBlocks): BlockParser {
  let prev: Previous | null = null;
  return (text: string) => {
    if (prev !== null && prev.input === text) return prev.blocks;
    const kept = prev !== null && prev.plain ? keptCount(prev, text) : 0;
    const from = kept > 0 && prev !== null ? (prev.starts[kept] as number) : 0;
    let blocks: string[];
    let starts: number[];
    let plain: boolean;
    if (kept > 0 && prev !== null && !needsWholeText(text, from)) {
      const tail = parse(text.slice(from));
      blocks = prev.blocks.slice(0, kept).concat(tail);
      starts = startsOf(tail, 0, from, prev.starts.slice(0, kept));
      plain = true;
    } else {
      blocks = parse(text);
      starts = startsOf(blocks, 0, 0, []);
      plain = !needsWholeText(text, 0);
    }
    prev = { input: text, blocks, starts, plain };
    return blocks;
  };
}
