// Regenerates an automatic note's summary from its saved transcript, as a
// preview the user may put into the editor.

import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { AuthService } from '../../shell/services/auth';
import { RichTextViewer } from './RichTextEditor';
import { NotesService, type SummaryPreview } from '../../shell/services/notes';

export interface RegenerationPanelProps {
  noteId: string;
  /** Whether the editor's save state is "saved". */
  saved: boolean;
  onReplace: (preview: SummaryPreview) => void;
}

export function RegenerationPanel({ noteId, saved, onReplace }: RegenerationPanelProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const [instruction, setInstruction] = useState('');
  const [preview, setPreview] = useState<SummaryPreview | null>(null);
  const [running, setRunning] = useState(false);
  const [failed, setFailed] = useState(false);
  // Bumped on every close and on unmount: a late answer of an earlier opening is dropped.
  const generation = useRef(0);
  useEffect(() => () => void (generation.current += 1), []);

  const close = () => {
    generation.current += 1;
    setOpen(false);
    setPreview(null);
    setRunning(false);
    setFailed(false);
  };

  const generate = async () => {
    if (running) return;
    const mine = generation.current;
    setRunning(true);
    setFailed(false);
    try {
      const auth = await AuthService.getAuthState();
      if (!auth.token) throw new Error('Not authenticated');
      const result = await NotesService.previewSummary(noteId, auth.token, instruction.trim() || undefined);
      if (mine !== generation.current) return;
      setPreview(result);
    } catch (error) {
      if (mine !== generation.current) return;
      log.warn('Summary preview failed', { error: String(error) });
      setFailed(true);
    } finally {
      if (mine === generation.current) setRunning(false);
    }
  };

  if (!open) {
    return (
      <button type="button" data-action="note-regenerate" disabled={!saved} onClick={() => setOpen(true)} className="self-start rounded-full border border-[var(--theme-border)] px-3 py-1 text-xs disabled:opacity-50">
        {t('notes', 'regenerate_summary', 'Regenerate summary')}
      </button>
    );
  }
  return (
    <section data-view="note-regenerate" className="flex flex-col gap-2 rounded-xl border border-[var(--theme-border)] p-3 text-xs">
      <p>{t('notes', 'regenerate_hint', 'Uses the saved transcript. Your note stays unchanged until you replace the summary.')}</p>
      <textarea
        maxLength={1000}
        value={instruction}
        disabled={running}
        placeholder={t('notes', 'regenerate_instruction', 'Optional focus: more detail, decisions…')}
        onChange={(e) => setInstruction(e.target.value)}
        className="rounded-lg border border-[var(--theme-border)] bg-transparent p-2"
      />
      {failed && <p className="text-red-500">{t('notes', 'generation_error', 'Generation error')}</p>}
      {preview && (
        <div className="rounded-lg bg-[var(--button-pill-bg)] p-2">
          <h3 className="font-semibold">{preview.title}</h3>
          <RichTextViewer html={preview.content} />
        </div>
      )}
      <div className="flex gap-2">
        <button type="button" disabled={running || !saved} onClick={() => void generate()} className="rounded-full border px-3 py-1 disabled:opacity-50">
          {running ? t('notes', 'generating_note', 'Generating your note...') : t('notes', 'regenerate_preview', 'Generate preview')}
        </button>
        {preview && (
          <button type="button" disabled={running || !saved} onClick={() => {
            onReplace(preview);
            close();
          }} className="rounded-full border px-3 py-1 disabled:opacity-50">
            {t('notes', 'regenerate_replace', 'Replace summary')}
          </button>
        )}
        <button type="button" disabled={running} onClick={close} className="rounded-full border px-3 py-1 disabled:opacity-50">
          {t('notes', 'regenerate_keep', 'Keep my version')}
        </button>
      </div>
    </section>
  );
}
