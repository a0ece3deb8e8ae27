// Transcript lines as the Transcript tab shows them.

export type Speaker = 'user' | 'remote' | null;

export interface TranscriptLine {
  speaker: Speaker;
  text: string;
  /** First line of a run of one speaker. */
  newTurn: boolean;
}

const SPEAKER = /^(USER|REMOTE): ?(.*)$/s;

export function transcriptLines(transcript: string | null | undefined): TranscriptLine[] {
  if (!transcript) return [];
  let speaker: Speaker = null;
  let previous: Speaker | undefined;
  return transcript.split('\n').map((line) => {
    const match = SPEAKER.exec(line);
    let text = line;
    if (match) {
      speaker = match[1] === 'USER' ? 'user' : 'remote';
      text = match[2] ?? '';
    }
    const newTurn = speaker !== null && speaker !== previous;
    previous = speaker;
    return { speaker, text, newTurn };
  });
}
