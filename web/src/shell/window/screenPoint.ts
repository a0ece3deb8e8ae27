/** A mouse event's screen position in physical pixels, as the native drags expect. */
export function physicalScreenPoint(event: Pick<MouseEvent, 'screenX' | 'screenY'>): { x: number; y: number } {
  const ratio = window.devicePixelRatio || 1;
  return { x: event.screenX * ratio, y: event.screenY * ratio };
}
