import { commands } from "../../commands";
import { icons } from "../../icons";
import { platformLabel } from "../../platform";
import { CodeDigits } from "../../primitives/CodeDigits";
import { Modal } from "../../primitives/Modal";
import { PlatformIcon } from "../../primitives/PlatformIcon";
import { Spinner } from "../../primitives/Spinner";
import { Tag } from "../../primitives/Tag";
import { texts } from "../../texts";
import type { OutgoingPair, PairRequest } from "../../types";
import { ErrorLine } from "./ErrorLine";

// A failed answer or cancel changes nothing on screen: the snapshots say what stands.
const ignore = () => {};

interface PairingDialogProps {
  incoming: PairRequest[];
  outgoing: OutgoingPair | null;
}

// A pairing in progress, as the latest snapshot has it: another device's request before the user's own
// attempt, which goes on unseen meanwhile and comes back when no request is left.
export function PairingDialog({ incoming, outgoing }: PairingDialogProps) {
  if (incoming.length > 0) return <IncomingFace request={incoming[0]} />;
  if (outgoing) return <OutgoingFace attempt={outgoing} />;
  return null;
}

// Only a deliberate press answers a request: nothing closes the face, it lies above every other dialog,
// and for each request shown the focus goes to the panel, not to the accept button, so that a key pressed
// just before it appeared accepts nothing.
function IncomingFace({ request }: { request: PairRequest }) {
  const { device, address, code, requestId } = request;
  const answer = (accept: boolean) => commands.respondPair(requestId, accept).catch(ignore);
  return (
    <Modal
      width={400}
      above
      panelFocus={requestId}
      icon={<PlatformIcon platform={device.platform} size={20} strokeWidth={1.75} />}
      title={device.name}
      subtitle={
        <>
          <Tag tone="accent">{texts.pairing.request}</Tag>
          <span>{platformLabel(device.platform)}</span>
          <span class="mono">{address}</span>
        </>
      }
      footer={
        <>
          <button type="button" class="btn lg" onClick={() => answer(false)}>
            {texts.pairing.reject}
          </button>
          <button type="button" class="btn lg primary" onClick={() => answer(true)}>
            {texts.pairing.accept}
          </button>
        </>
      }
    >
      <CodeDigits code={code} />
      <div class="hint">
        <icons.shieldCheck size={14} strokeWidth={2} />
        <span>{texts.pairing.hint}</span>
      </div>
    </Modal>
  );
}

// The user's own attempt; closing it in any way cancels the attempt, or clears it once it has failed.
function OutgoingFace({ attempt }: { attempt: OutgoingPair }) {
  const cancel = () => commands.cancelPair().catch(ignore);
  const failed = attempt.status === "failed";
  return (
    <Modal
      width={400}
      onClose={cancel}
      icon={<icons.chainLink size={20} strokeWidth={1.75} />}
      iconTone="accent"
      title={attempt.deviceName}
      subtitle={<StatusTag status={attempt.status} />}
      footer={
        <button type="button" class="btn lg" onClick={cancel}>
          {failed ? texts.frame.close : texts.frame.cancel}
        </button>
      }
    >
      <OutgoingBody attempt={attempt} />
    </Modal>
  );
}

function StatusTag({ status }: { status: string }) {
  if (status === "failed") return <Tag tone="red">{texts.pairing.failed}</Tag>;
  if (status === "waiting")
    return (
      <Tag tone="yellow" pulse>
        {texts.pairing.waiting}
      </Tag>
    );
  return <Tag>{texts.pairing.connecting}</Tag>;
}

function OutgoingBody({ attempt }: { attempt: OutgoingPair }) {
  switch (attempt.status) {
    case "waiting":
      if (!attempt.code) return null;
      return (
        <>
          <CodeDigits code={attempt.code} />
          <p class="modal-text muted">{texts.pairing.waitingLine}</p>
        </>
      );
    case "failed":
      return <ErrorLine>{attempt.message || texts.pairing.couldNotConnect}</ErrorLine>;
    default:
      return (
        <div class="pair-status">
          <Spinner size={16} />
          <span>{texts.pairing.connectingLine}</span>
        </div>
      );
  }
}
