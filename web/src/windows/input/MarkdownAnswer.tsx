import { type ComponentProps, type ComponentType, type ReactNode, useState } from 'react';
import { Block, defaultRehypePlugins, Streamdown } from 'streamdown';
import { createBlockSplitter } from './markdownBlocks';

// Model answers render as Markdown only: raw HTML in them is dropped, and the
// sanitiser keeps links to web and mail addresses alone.
const REHYPE = Object.entries(defaultRehypePlugins)
  .filter(([name]) => name !== 'raw')
  .map(([, plugin]) => plugin);

type BlockProps = ComponentProps<typeof Block>;

// Characters that can make a line of text anything but itself: inline marks,
// escapes, entities, HTML, tables, autolinks ("/" and "@"), tabs and line
// breaks inside the paragraph, control characters.
const MARKUP = /[\\`*_[\]<>#|~^$&@/\t\r\n\u0000-\u0008\u000b-\u001f\u007f\ufeff]|www\./i;
// How a paragraph may start: a letter, a digit that does not open an ordered
// list, a quote or an opening bracket.
const PLAIN_START = /^(?:[\p{L}\p{N}"'(](?<!\d)|\d+(?![\d.)]))/u;

/**
 * The text of a block that is one paragraph of plain words, which Markdown
 * shows as it stands; null for anything else.
 */
export function plainParagraph(block: string): string | null {
  let end = block.length;
  while (end > 0 && block.charCodeAt(end - 1) === 10) end -= 1;
  if (end === 0) return null;
  const text = end === block.length ? block : block.slice(0, end);
  if (/\s/u.test(text.charAt(text.length - 1)) || !PLAIN_START.test(text) || MARKUP.test(text)) return null;
  return text;
}

/**
 * A block of the answer. A paragraph of plain words (most of what an answer
 * says) is the paragraph element the Markdown pipeline would build for it,
 * made without running the pipeline over it: a long answer's first chunk
 * then paints in a frame. Every other block goes through the pipeline.
 */
function AnswerBlock(props: BlockProps) {
  const plain = typeof props.content === 'string' && !props.dir && !props.animatePlugin;
  const text = plain ? plainParagraph(props.content) : null;
  if (text === null) return <Block {...props} />;
  const Paragraph = (props.components?.p ?? 'p') as ComponentType<{ children: ReactNode }> | 'p';
  return <Paragraph>{text}</Paragraph>;
}

/**
 * An answer as Markdown, rendered again on every chunk of a stream: each
 * answer keeps its own block cutter, so the finished blocks of the text so far
 * are neither lexed nor rendered again, only the block that grew.
 */
export function MarkdownAnswer({ text, className = 'ask-markdown text-sm' }: { text: string; className?: string }) {
  const [splitBlocks] = useState(createBlockSplitter);
  return (
    <Streamdown
      skipHtml
      rehypePlugins={REHYPE}
      className={className}
      parseMarkdownIntoBlocksFn={splitBlocks}
      BlockComponent={AnswerBlock}
    >
      {text}
    </Streamdown>
  );
}
