// The avatar's glyph ramp: 28 characters of rising ink, chosen from the
// candidates by their measured coverage.

export const GLYPH_CANDIDATES = [
  ' ', '.', '`', "'", '-', '_', ':', ',', ';', '~', '^', '!', 'i', '+', '=', '*', '>', '<', '?', '|', '/', '\\',
  '(', ')', '[', ']', '{', '}', '1', 'l', 'I', '%', '&', '$', '#', '@', 'M', 'W', '8', 'B',
];
export const GLYPHS = 28;
export const CELL_W = 16;
export const CELL_H = 28;
export const GLYPH_FONT = `600 ${Math.round(0.82 * CELL_H)}px ui-monospace, SFMono-Regular, Menlo, monospace`;

/** Picks 28 distinct candidates whose inks best match an even ramp up to the largest ink. */
export function pickGlyphs(inks: readonly number[], candidates: readonly string[] = GLYPH_CANDIDATES): string[] {
  const top = Math.max(0.0001, ...inks);
  const taken = new Set<number>();
  const out: string[] = [];
  for (let i = 0; i < GLYPHS; i++) {
    const wanted = (i / (GLYPHS - 1)) * top;
    let best = -1;
    for (let c = 0; c < candidates.length; c++) {
      if (taken.has(c)) continue;
      if (best < 0 || Math.abs(inks[c]! - wanted) < Math.abs(inks[best]! - wanted)) best = c;
    }
    taken.add(best);
    out.push(candidates[best]!);
  }
  return out;
}

/** Each candidate's ink: its alpha sum over 255 × the cell area, drawn alone in a cell. */
export function measureInks(context: CanvasRenderingContext2D, candidates: readonly string[] = GLYPH_CANDIDATES): number[] {
  return candidates.map((glyph) => {
    context.clearRect(0, 0, CELL_W, CELL_H);
    context.font = GLYPH_FONT;
    context.fillStyle = '#fff';
    context.textAlign = 'center';
    context.textBaseline = 'middle';
    context.fillText(glyph, CELL_W / 2, CELL_H / 2);
    const data = context.getImageData(0, 0, CELL_W, CELL_H).data;
    let sum = 0;
    for (let i = 3; i < data.length; i += 4) sum += data[i]!;
    return sum / (255 * CELL_W * CELL_H);
  });
}
