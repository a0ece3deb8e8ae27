// Titles and dates as the Notes window shows them. Dates use the French
// locale whatever the interface language.

/** The title without its parenthesised parts. */
export function displayTitle(title: string): string {
  return title.replace(/\s+\([^)]*\)/g, '').trim();
}

export function shortDate(ms: number): string {
  return new Date(ms).toLocaleDateString('fr-FR', { day: '2-digit', month: 'short' });
}

export function cardDate(ms: number): string {
  return new Date(ms)
    .toLocaleDateString('fr-FR', { weekday: 'short', day: '2-digit', month: 'short', year: '2-digit' })
    .toUpperCase();
}

export function timeOfDay(ms: number): string {
  return new Date(ms).toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
}

/** Numeric year, two-digit month and day in the user's locale, for exports. */
export function exportDate(ms: number): string {
  return new Date(ms).toLocaleDateString(undefined, { year: 'numeric', month: '2-digit', day: '2-digit' });
}
