import type { ComponentChildren, JSX } from "preact";
import { createPortal } from "preact/compat";
import { useId, useLayoutEffect, useRef, useState } from "preact/hooks";

import { classes } from "../classes";
import { icons, type Icon } from "../icons";
import { useMenuLayer } from "../layers";
import { itemAfterKey } from "../roving";
import { texts } from "../texts";
import { IconButton } from "./IconButton";
import { estimatedMenuHeight, placeMenu, type MenuAlign, type MenuPlacement } from "./menu-placement";

export type MenuItem =
  | "sep"
  | {
      label: string;
      icon?: Icon;
      onClick: () => void;
      danger?: boolean;
      // Present (true or false) on a check item.
      checked?: boolean;
    };

interface MenuProps {
  items: MenuItem[];
  label: string;
  onOpenChange?: (open: boolean) => void;
  className?: string;
  align?: MenuAlign;
  // The id of an element that names what the menu acts on; its text follows the label in the trigger's
  // accessible name, so that the menus of many rows are told apart.
  owner?: string;
  // For a trigger inside a composite widget that hands the focus round itself.
  tabIndex?: number;
  // The tooltip of a trigger that holds children, for one whose text the layout may hide.
  title?: string;
  children?: ComponentChildren;
}

type Stoppable = JSX.TargetedEvent<HTMLElement, Event>;
const stop = (event: Stoppable) => event.stopPropagation();
// Enter and Space on the trigger open the menu; they must not also act on a row around it.
const stopActivationKeys = (event: JSX.TargetedKeyboardEvent<HTMLElement>) => {
  if (event.key === "Enter" || event.key === " ") event.stopPropagation();
};

const menuItems = (popup: HTMLElement) => [...popup.querySelectorAll<HTMLElement>(".menu-item")];

// A menu opened from the keyboard puts the focus on its first item; one opened by a press, on the pop-up
// itself, from where the arrows go on. Arrows, Home and End move between the items, Enter and Space choose,
// Escape closes, and Tab closes and goes on from the trigger. Whenever the menu closes with the focus inside
// it, the focus goes back to the trigger.
export function Menu(props: MenuProps) {
  const { items, label, onOpenChange, className, align = "right", owner, tabIndex, title, children } = props;
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const anchor = useRef<HTMLSpanElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  const openChange = useRef(onOpenChange);
  openChange.current = onOpenChange;
  const open = placement !== null;
  // Several closing events can arrive before the next render; the menu closes once.
  const isOpen = useRef(false);
  isOpen.current = open;
  // Where the focus goes once the pop-up is drawn.
  const focusOnOpen = useRef<"first" | "popup">("popup");
  const id = useId();
  const triggerId = `${id}-trigger`;
  const popupId = `${id}-menu`;

  const close = () => {
    if (!isOpen.current) return;
    isOpen.current = false;
    const focusInside = popup.current?.contains(document.activeElement) ?? false;
    setPlacement(null);
    openChange.current?.(false);
    if (focusInside) document.getElementById(triggerId)?.focus({ preventScroll: true });
  };
  // A click with no presses counted came from Enter or Space.
  const toggle = (event: MouseEvent) => {
    if (open) {
      close();
      return;
    }
    focusOnOpen.current = event.detail === 0 ? "first" : "popup";
    const trigger = anchor.current!.getBoundingClientRect();
    const separators = items.filter((item) => item === "sep").length;
    const height = estimatedMenuHeight(items.length - separators, separators);
    setPlacement(placeMenu(trigger, { width: window.innerWidth, height: window.innerHeight }, height, align));
    isOpen.current = true;
    openChange.current?.(true);
  };

  useMenuLayer(open, close);
  // Listening from the moment the pop-up is drawn, so an early press or scroll is not missed.
  useLayoutEffect(() => {
    if (!open) return;
    const focused = focusOnOpen.current === "first" ? menuItems(popup.current!)[0] : popup.current;
    focused?.focus({ preventScroll: true });
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (anchor.current?.contains(target) || popup.current?.contains(target)) return;
      close();
    };
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("scroll", close, true);
    window.addEventListener("resize", close);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("scroll", close, true);
      window.removeEventListener("resize", close);
    };
  }, [open]);

  const onMenuKey = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    const rows = menuItems(event.currentTarget);
    const next = itemAfterKey(event.key, rows.indexOf(document.activeElement as HTMLElement), rows.length, true);
    if (next === null) return;
    event.preventDefault();
    rows[next].focus({ preventScroll: true });
  };

  const popupRelation = { expanded: open, controls: open ? popupId : undefined };
  const labelledBy = owner === undefined ? undefined : `${triggerId} ${owner}`;
  const trigger =
    children !== undefined ? (
      <button
        type="button"
        id={triggerId}
        class={className}
        title={title}
        aria-label={label}
        aria-labelledby={labelledBy}
        aria-haspopup="menu"
        aria-expanded={popupRelation.expanded}
        aria-controls={popupRelation.controls}
        tabIndex={tabIndex}
        onClick={toggle}
      >
        {children}
      </button>
    ) : (
      <IconButton
        id={triggerId}
        icon={icons.threeDots}
        label={label}
        labelledBy={labelledBy}
        popup={popupRelation}
        active={open}
        tabIndex={tabIndex}
        onClick={toggle}
      />
    );

  return (
    <span
      ref={anchor}
      class="menu-anchor"
      onPointerDown={stop}
      onMouseDown={stop}
      onClick={stop}
      onKeyDown={stopActivationKeys}
    >
      {trigger}
      {placement &&
        createPortal(
          <div
            ref={popup}
            id={popupId}
            class="menu-pop"
            role="menu"
            aria-labelledby={triggerId}
            tabIndex={-1}
            style={pixels(placement)}
            onPointerDown={stop}
            onMouseDown={stop}
            onClick={stop}
            onKeyDown={onMenuKey}
          >
            {items.map((item, index) =>
              item === "sep" ? (
                <div key={index} class="menu-sep" role="separator" />
              ) : (
                <MenuRow
                  key={index}
                  item={item}
                  choose={() => {
                    close();
                    item.onClick();
                  }}
                />
              ),
            )}
          </div>,
          document.body,
        )}
    </span>
  );
}

function MenuRow({ item, choose }: { item: Exclude<MenuItem, "sep">; choose: () => void }) {
  const Glyph = item.icon;
  const isCheck = item.checked !== undefined;
  return (
    <button
      type="button"
      class={classes("menu-item", item.danger && "danger")}
      role={isCheck ? "menuitemcheckbox" : "menuitem"}
      aria-checked={isCheck ? item.checked : undefined}
      tabIndex={-1}
      onClick={choose}
    >
      {Glyph && <Glyph size={14} strokeWidth={1.75} />}
      <span class="menu-label">{item.label}</span>
      {isCheck && <span class="menu-check">{item.checked && <icons.check size={14} strokeWidth={2} />}</span>}
    </button>
  );
}

function pixels(placement: MenuPlacement): Record<string, string> {
  const style: Record<string, string> = {};
  for (const [side, value] of Object.entries(placement)) style[side] = `${value}px`;
  return style;
}

export function MoreMenu({
  items,
  label = texts.frame.more,
  onOpenChange,
  owner,
  tabIndex,
}: {
  items: MenuItem[];
  label?: string;
  onOpenChange?: (open: boolean) => void;
  owner?: string;
  tabIndex?: number;
}) {
  return <Menu items={items} label={label} onOpenChange={onOpenChange} owner={owner} tabIndex={tabIndex} />;
}
