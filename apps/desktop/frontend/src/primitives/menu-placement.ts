// Where a menu's pop-up opens, in fixed viewport coordinates, from its trigger's rectangle. The height is
// estimated from the items, since the pop-up is placed before it is drawn.

export type MenuAlign = "left" | "right";

export interface TriggerRect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface Viewport {
  width: number;
  height: number;
}

export interface MenuPlacement {
  left?: number;
  right?: number;
  top?: number;
  bottom?: number;
}

const edge = 8;
const gap = 4;

export function estimatedMenuHeight(items: number, separators: number): number {
  return 12 + 30 * items + 9 * separators;
}

export function placeMenu(
  trigger: TriggerRect,
  viewport: Viewport,
  estimatedHeight: number,
  align: MenuAlign,
): MenuPlacement {
  const horizontal =
    align === "right"
      ? { right: Math.max(edge, viewport.width - trigger.right) }
      : { left: Math.max(edge, trigger.left) };
  const opensUp = trigger.bottom + gap + estimatedHeight > viewport.height - edge;
  const vertical = opensUp ? { bottom: viewport.height - trigger.top + gap } : { top: trigger.bottom + gap };
  return { ...horizontal, ...vertical };
}
