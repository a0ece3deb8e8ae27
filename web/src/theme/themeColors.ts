// How opaque the window surfaces are, and colour texts given a new alpha.

export interface SurfaceAlphas {
  border: number;
  card: number;
}

const round = (x: number) => Math.round(x * 10000) / 10000;

/** opacity is 0..100. Blur keeps the glass translucent whatever the opacity. */
export function surfaceAlphas(opacity: number, blur: boolean): SurfaceAlphas {
  const border = blur ? 0.55 : 0.1 + (opacity / 100) * 0.85;
  return { border: round(border), card: round(Math.min(1, border + 0.05)) };
}

/** "#abc" or "#aabbcc" as rgba with the alpha; null for any other text. */
export function hexToRgba(hex: string, alpha: number): string | null {
  const digits = hex.trim().replace(/^#/, '');
  if (!/^[0-9a-f]+$/i.test(digits)) return null;
  let full: string;
  if (digits.length === 3) full = [...digits].map((d) => d + d).join('');
  else if (digits.length === 6) full = digits;
  else return null;
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16));
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

const FUNCTIONAL = /^rgba?\(\s*([^,\s)]+)\s*[,\s]\s*([^,\s)]+)\s*[,\s]\s*([^,\s)/]+)/i;

/** rgb()/rgba() keep their channels, "#" values are converted, anything else is unchanged. */
export function withAlpha(value: string, alpha: number): string {
  const text = value.trim();
  const functional = FUNCTIONAL.exec(text);
  if (functional) return `rgba(${functional[1]}, ${functional[2]}, ${functional[3]}, ${alpha})`;
  if (text.startsWith('#')) return hexToRgba(text, alpha) ?? text;
  return text;
}
