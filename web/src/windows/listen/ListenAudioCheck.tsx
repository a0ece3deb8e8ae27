// The audio check's view: one status line and a level meter.

import { useI18n } from '../../i18n/useI18n';
import { audioCheckLine, meterWidth } from './listenLogic';
import type { AudioCheckState } from './useAudioCheck';

const LINES = {
  audio_check_failed: 'Unable to test. Check the device and its permissions.',
  audio_check_starting: 'Opening audio source…',
  audio_check_detected: 'Signal detected. You can start Listen.',
  audio_check_waiting: 'Waiting for sound…',
  audio_check_silent: 'No signal detected. You can still start Listen.',
} as const;

export function ListenAudioCheck({ state }: { state: AudioCheckState }) {
  const { t } = useI18n();
  const line = audioCheckLine(state);
  if (line === null) return null;
  return (
    <div data-view="listen-audio-check" data-state={line} className="flex flex-col gap-1 text-xs">
      <span data-field="listen-audio-check-line">{t('listen', line, LINES[line])}</span>
      <div
        role="meter"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(state.level * 100)}
        className="h-1.5 w-full overflow-hidden rounded-full bg-white/10"
      >
        <div className="h-full bg-emerald-400" style={{ width: `${meterWidth(state.level)}%` }} />
      </div>
    </div>
  );
}
