import { invokeCommand } from '../ipc';

/** Pointer positions are physical pixels: screen coordinates times the device pixel ratio. */
export const HudDragService = {
  dragStart: (x: number, y: number) => invokeCommand('hud_drag_start', { mouseX: x, mouseY: y }),
  dragMove: (x: number, y: number) => invokeCommand('hud_drag_move', { mouseX: x, mouseY: y }),
  dragEnd: () => invokeCommand('hud_drag_end'),
};
