// The Listen page's live view in two columns: the answer and its controls,
// and at the end side the session's questions, with the grip between them.

import {
  Children,
  isValidElement,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { ListenResizeHandle } from './ListenResizeHandle';

/** Share of the row's width, in percent. */
export const SIDE_PANEL_DEFAULT = 36;
export const SIDE_PANEL_MIN = 22;
export const SIDE_PANEL_MAX = 60;
export const SIDE_PANEL_KEY_STEP = 4;
export const SIDE_PANEL_VIEW = 'listen-requests';

export const clampSidePanel = (percent: number) => Math.min(SIDE_PANEL_MAX, Math.max(SIDE_PANEL_MIN, percent));

const isRtl = (element: Element) => getComputedStyle(element).direction === 'rtl';

function isSidePanel(child: ReactNode): boolean {
  return isValidElement<Record<string, unknown>>(child) && child.props['data-view'] === SIDE_PANEL_VIEW;
}

export function ListenLiveLayout({ children }: { children: ReactNode }) {
  const [width, setWidth] = useState(SIDE_PANEL_DEFAULT);
  const row = useRef<HTMLDivElement>(null);
  const all = Children.toArray(children);
  const side = all.filter(isSidePanel);
  const main = all.filter((child) => !isSidePanel(child));

  const onPointerDown = (event: ReactPointerEvent<HTMLButtonElement>) => {
    const element = row.current;
    if (element === null || event.button !== 0) return;
    event.preventDefault();
    const rowWidth = element.getBoundingClientRect().width;
    if (rowWidth <= 0) return;
    // The side panel is at the end: moving the grip towards it makes it narrower.
    const sign = isRtl(element) ? 1 : -1;
    const startX = event.clientX;
    const startWidth = width;
    const move = (e: PointerEvent) => setWidth(clampSidePanel(startWidth + (sign * (e.clientX - startX) * 100) / rowWidth));
    const up = () => window.removeEventListener('pointermove', move);
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up, { once: true });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    const towardsEnd = isRtl(event.currentTarget) ? event.key === 'ArrowLeft' : event.key === 'ArrowRight';
    setWidth((w) => clampSidePanel(w + (towardsEnd ? -SIDE_PANEL_KEY_STEP : SIDE_PANEL_KEY_STEP)));
  };

  return (
    <div ref={row} data-field="listen-columns" className="flex min-h-0 flex-1 items-stretch gap-1">
      <div data-field="listen-main-column" className="flex min-w-0 flex-1 flex-col gap-2">
        {main}
      </div>
      {side.length > 0 && (
        <>
          <ListenResizeHandle onPointerDown={onPointerDown} onKeyDown={onKeyDown} />
          <aside data-field="listen-side-panel" className="listen-side-panel flex min-w-0 flex-col" style={{ width: `${width}%` }}>
            {side}
          </aside>
        </>
      )}
    </div>
  );
}
