import { defaultRehypePlugins, Streamdown } from 'streamdown';

// Model answers render as Markdown only: raw HTML in them is dropped, and the
// sanitiser keeps links to web and mail addresses alone.
const REHYPE = Object.entries(defaultRehypePlugins)
  .filter(([name]) => name !== 'raw')
  .map(([, plugin]) => plugin);

export function MarkdownAnswer({ text }: { text: string }) {
  return (
    <Streamdown skipHtml rehypePlugins={REHYPE} className="ask-markdown text-sm">
      {text}
    </Streamdown>
  );
}
