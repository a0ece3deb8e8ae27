import { useState } from 'react';
import { defaultRehypePlugins, Streamdown } from 'streamdown';
import { createBlockSplitter } from './markdownBlocks';

// Model answers render as Markdown only: raw HTML in them is dropped, and the
// sanitiser keeps links to web and mail addresses alone.
const REHYPE = Object.entries(defaultRehypePlugins)
  .filter(([name]) => name !== 'raw')
  .map(([, plugin]) => plugin);

/**
 * An answer as Markdown, rendered again on every chunk of a stream: each
 * answer keeps its own block cutter, so the finished blocks of the text so far
 * are neither lexed nor rendered again, only the block that grew.
 */
export function MarkdownAnswer({ text, className = 'ask-markdown text-sm' }: { text: string; className?: string }) {
  const [splitBlocks] = useState(createBlockSplitter);
  return (
    <Streamdown skipHtml rehypePlugins={REHYPE} className={className} parseMarkdownIntoBlocksFn={splitBlocks}>
      {text}
    </Streamdown>
  );
}
