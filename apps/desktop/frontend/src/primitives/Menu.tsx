import type { ComponentChildren, JSX } from "preact";
import { createPortal } from "preact/compat";
import { useLayoutEffect, useRef, useState } from "preact/hooks";

import { classes } from "../classes";
import { icons, type Icon } from "../icons";
import { useEscapeLayer } from "../layers";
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
  children?: ComponentChildren;
}

type Stoppable = JSX.TargetedEvent<HTMLElement, Event>;
const stop = (event: Stoppable) => event.stopPropagation();
// Enter and Space on the trigger open the menu; they must not also act on a row around it.
const stopActivationKeys = (event: JSX.TargetedKeyboardEvent<HTMLElement>) => {
  if (event.key === "Enter" || event.key === " ") event.stopPropagation();
};

export function Menu({ items, label, onOpenChange, className, align = "right", children }: MenuProps) {
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const anchor = useRef<HTMLSpanElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  const openChange = useRef(onOpenChange);
  openChange.current = onOpenChange;
  const open = placement !== null;
  // Several closing events can arrive before the next render; the menu closes once.
  const isOpen = useRef(false);
  isOpen.current = open;

  const close = () => {
    if (!isOpen.current) return;
    isOpen.current = false;
    setPlacement(null);
    openChange.current?.(false);
  };
  const toggle = () => {
    if (open) {
      close();
      return;
    }
    const trigger = anchor.current!.getBoundingClientRect();
    const separators = items.filter((item) => item === "sep").length;
    const height = estimatedMenuHeight(items.length - separators, separators);
    setPlacement(placeMenu(trigger, { width: window.innerWidth, height: window.innerHeight }, height, align));
    isOpen.current = true;
    openChange.current?.(true);
  };

  useEscapeLayer(open, close);
  // Listening from the moment the pop-up is drawn, so an early press or scroll is not missed.
  useLayoutEffect(() => {
    if (!open) return;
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

  const trigger =
    children !== undefined ? (
      <button
        type="button"
        class={className}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        {children}
      </button>
    ) : (
      <IconButton icon={icons.threeDots} label={label} active={open} onClick={toggle} />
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
            class="menu-pop"
            role="menu"
            aria-label={label}
            style={pixels(placement)}
            onPointerDown={stop}
            onMouseDown={stop}
            onClick={stop}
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
}: {
  items: MenuItem[];
  label?: string;
  onOpenChange?: (open: boolean) => void;
}) {
  return <Menu items={items} label={label} onOpenChange={onOpenChange} />;
}
