// The Q&A tab: parsed entries as collapsible blocks, or the raw text.

import { defaultRehypePlugins, Streamdown } from 'streamdown';
import { useI18n } from '../../i18n/useI18n';
import { parseQa, type QaEntry } from './qa';

// Model answers render as Markdown only: raw HTML in them is dropped.
const REHYPE = Object.entries(defaultRehypePlugins)
  .filter(([name]) => name !== 'raw')
  .map(([, plugin]) => plugin);

function Answer({ text }: { text: string }) {
  return (
    <Streamdown skipHtml rehypePlugins={REHYPE} className="text-xs">
      {text}
    </Streamdown>
  );
}

function Entry({ entry, open }: { entry: QaEntry; open: boolean }) {
  const { t } = useI18n();
  return (
    <details open={open} className="rounded-lg border border-[var(--theme-border)] p-2">
      <summary className="cursor-pointer text-sm font-medium">{entry.question}</summary>
      <div className="mt-1 text-xs opacity-70">
        {t('notes', 'qa_answer_from_vorn', 'Answer from Vorn')}
        {entry.interrupted && <span className="ml-2 rounded-full bg-amber-500/20 px-2">{t('notes', 'qa_interrupted', 'Interrupted')}</span>}
      </div>
      <Answer text={entry.answer} />
      {entry.followUps?.map((f, i) => (
        <div key={i} className="ml-4 mt-2 border-l border-[var(--theme-border)] pl-2">
          <p className="text-xs font-medium">{f.question}</p>
          <Answer text={f.answer} />
        </div>
      ))}
    </details>
  );
}

export function QaView({ qa }: { qa: string }) {
  const { t } = useI18n();
  const entries = parseQa(qa);
  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-sm font-semibold">{t('notes', 'raw_qa', 'Detected questions and Vorn answers')}</h2>
      {entries ? entries.map((e, i) => <Entry key={i} entry={e} open={i === 0} />) : <pre data-qa-raw className="whitespace-pre-wrap text-xs">{qa}</pre>}
    </section>
  );
}
