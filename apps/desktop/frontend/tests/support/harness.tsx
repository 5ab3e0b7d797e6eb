// A page of the primitives for the browser tests and the screenshots, with the page's own style sheet.
// The scene comes from the query (?scene=…); what the user did is logged into window.__log.

import { render } from "preact";
import { useState } from "preact/hooks";

import { assetUrl } from "../../src/bridge";
import { icons } from "../../src/icons";
import { AppMark } from "../../src/primitives/AppMark";
import { CodeDigits } from "../../src/primitives/CodeDigits";
import { ConfirmDialog } from "../../src/primitives/ConfirmDialog";
import { IconButton } from "../../src/primitives/IconButton";
import { Menu, MoreMenu, type MenuItem } from "../../src/primitives/Menu";
import { Modal } from "../../src/primitives/Modal";
import { PlatformIcon } from "../../src/primitives/PlatformIcon";
import { Spinner } from "../../src/primitives/Spinner";
import { Switch } from "../../src/primitives/Switch";
import { Tag } from "../../src/primitives/Tag";
import { texts } from "../../src/texts";
import { useFollowTheme } from "../../src/theme";
import { ToastView, useToastSlot, type ShowToast } from "../../src/toast";
import "../../src/styles.css";

declare global {
  interface Window {
    __log: string[];
    __showToast: ShowToast;
  }
}

window.__log = [];
const log = (line: string) => window.__log.push(line);
const query = new URLSearchParams(location.search);

const rowItems: MenuItem[] = [
  { label: texts.history.copy, icon: icons.twoSheets, onClick: () => log("item copy") },
  { label: texts.history.pin, icon: icons.pin, onClick: () => log("item pin"), checked: false },
  "sep",
  { label: texts.history.remove, icon: icons.wasteBin, onClick: () => log("item remove"), danger: true },
];

// A clickable row with an icon button and a row menu, in a scrolling list; a dialog with a confirmation.
function Dialogs() {
  const [modal, setModal] = useState(query.get("modal") === "open");
  const [confirm, setConfirm] = useState(false);
  return (
    <div class="app">
      <aside class="sidebar" />
      <main class="main">
        <div class="toolbar">
          <button id="open-modal" type="button" class="btn" onClick={() => setModal(true)}>
            {texts.settings.title}
          </button>
        </div>
        <div class="history" id="list">
          <div class="row kind-text" role="button" tabIndex={0} onClick={() => log("row")}>
            <div class="row-lead">
              <icons.textGlyph size={15} strokeWidth={1.75} />
            </div>
            <div class="row-body">
              <div class="text-preview">회의록 초안</div>
            </div>
            <div class="row-actions always">
              <IconButton icon={icons.paperPlane} label={texts.history.sendToDevices} onClick={() => log("send")} />
              <MoreMenu items={rowItems} onOpenChange={(open) => log(`open ${open}`)} />
            </div>
          </div>
          <div style={{ height: "2000px", flex: "none" }} />
        </div>
      </main>
      {modal && (
        <Modal
          title={texts.settings.title}
          subtitle="192.168.0.12"
          icon={<icons.gear size={20} strokeWidth={1.75} />}
          onClose={() => {
            log("modal close");
            setModal(false);
          }}
          footer={
            <button id="open-confirm" type="button" class="btn lg danger" onClick={() => setConfirm(true)}>
              {texts.settings.clearAll}
            </button>
          }
        >
          <p class="modal-text">{texts.settings.clearText}</p>
          <Menu items={rowItems} label={texts.settings.addRunning} className="btn ghost small" align="left">
            <icons.plus size={13} strokeWidth={2} />
            {texts.settings.addRunning}
          </Menu>
        </Modal>
      )}
      {confirm && (
        <ConfirmDialog
          icon={<icons.wasteBin size={20} strokeWidth={1.75} />}
          title={texts.settings.clearTitle}
          text={texts.settings.clearText}
          confirm={texts.settings.clearConfirm}
          onConfirm={() => log("confirmed")}
          onClose={() => {
            log("confirm close");
            setConfirm(false);
          }}
        />
      )}
    </div>
  );
}

// A modal the user cannot dismiss.
function LockedModal() {
  return (
    <Modal title="지훈의 iPad" width={400}>
      <CodeDigits code="482913" />
    </Modal>
  );
}

// One menu whose trigger stands at ?x=&y= (px from the top left), aligned by ?align=.
function PlacedMenu() {
  const x = Number(query.get("x") ?? 0);
  const y = Number(query.get("y") ?? 0);
  const align = query.get("align") === "left" ? "left" : "right";
  return (
    <div style={{ position: "fixed", left: `${x}px`, top: `${y}px` }}>
      <Menu items={rowItems} label={texts.history.sendFiles} className="btn" align={align}>
        <icons.uploadTray size={14} strokeWidth={1.75} />
        {texts.history.files}
      </Menu>
    </div>
  );
}

function Toasts() {
  const [toast, showToast] = useToastSlot();
  window.__showToast = showToast;
  return <ToastView toast={toast} />;
}

// Every primitive once, for looking at.
function Gallery() {
  useFollowTheme(query.get("theme") ?? "dark");
  const [on, setOn] = useState(true);
  return (
    <div class="app">
      <aside class="sidebar">
        <div class="drag-strip" />
        <div class="me">
          <div class="me-top">
            <span>{texts.sidebar.thisDevice}</span>
            <Tag tone="green" pulse>
              {texts.sidebar.syncing}
            </Tag>
          </div>
          <div class="me-name">민지의 "사무실" PC</div>
          <div class="me-addr">
            <PlatformIcon platform="windows" size={12} />
            <span class="mono">192.168.0.12</span>
          </div>
        </div>
        <div class="device-scroll">
          {["macos", "android", "ios", "linux", "windows", "beos"].map((platform) => (
            <div class="device" key={platform}>
              <div class="device-icon">
                <PlatformIcon platform={platform} size={16} />
                <span class={platform === "beos" ? "dot" : "dot on"} />
              </div>
              <div class="device-body">
                <div class="device-name">{platform}</div>
                <div class="device-sub">{platform === "beos" ? texts.sidebar.offline : "192.168.0.21"}</div>
              </div>
            </div>
          ))}
        </div>
      </aside>
      <main class="main">
        <div class="toolbar">
          <Tag>{texts.history.formatted}</Tag>
          <Tag tone="yellow">{texts.history.expiresSoon}</Tag>
          <Tag tone="red">{texts.pairing.failed}</Tag>
          <Tag tone="accent">{texts.pairing.request}</Tag>
          <div class="toolbar-fill" />
          <Menu items={rowItems} label={texts.history.sendFiles} className="btn">
            <icons.uploadTray size={14} strokeWidth={1.75} />
            {texts.history.files}
          </Menu>
          <button type="button" class="btn primary">
            <icons.clipboardArrow size={14} strokeWidth={1.9} />
            {texts.history.sendClipboard}
          </button>
        </div>
        <div class="history">
          <div class="form-group">
            <div class="form-group-title">{texts.settings.sync}</div>
            <div class="form-card">
              <div class="form-row">
                <span>{texts.settings.autoSend}</span>
                <Switch checked={on} onChange={setOn} />
              </div>
              <div class="form-row">
                <span>{texts.settings.images}</span>
                <Switch checked={false} onChange={() => {}} disabled />
              </div>
              <div class="form-row">
                <span>{texts.diagnostics.checking}</span>
                <Spinner size={16} />
              </div>
            </div>
          </div>
          <div class="code-boxes">
            <CodeDigits code="482913" />
          </div>
          <div class="empty">
            <AppMark size={64} />
            <div class="image-wrap">
              <img src={assetUrl(query.get("thumb") ?? "")} alt="" />
            </div>
            <div style={{ display: "flex", gap: "6px" }}>
              <button type="button" class="btn tint small">{texts.sidebar.connect}</button>
              <button type="button" class="btn ghost small">{texts.settings.addRunning}</button>
              <button type="button" class="btn warn">{texts.sidebar.resume}</button>
              <button type="button" class="btn danger">{texts.settings.clearAll}</button>
              <IconButton icon={icons.gear} label={texts.sidebar.settings} />
              <IconButton icon={icons.wasteBin} label={texts.history.remove} danger />
            </div>
          </div>
        </div>
      </main>
    </div>
  );
}

const scenes: Record<string, () => preact.JSX.Element> = {
  dialogs: Dialogs,
  locked: LockedModal,
  menu: PlacedMenu,
  toast: Toasts,
  gallery: Gallery,
};

const Scene = scenes[query.get("scene") ?? "gallery"];
render(<Scene />, document.getElementById("root")!);
