// The grip bar at the top of a draggable area: decoration only. The press
// goes through it to the area, which starts the window's drag.

export function DragHandle() {
  return (
    <div
      aria-hidden="true"
      data-field="drag-handle"
      className="pointer-events-none absolute left-1/2 top-1 h-1 w-10 -translate-x-1/2 rounded-full bg-[var(--theme-text)] opacity-15 transition-opacity group-hover:opacity-40"
    />
  );
}
