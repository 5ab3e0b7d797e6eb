import { createPortal } from "preact/compat";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

import { classes } from "../../../classes";
import { commands } from "../../../commands";
import { errorText } from "../../../errors";
import { icons } from "../../../icons";
import { isComposing } from "../../../keys";
import { useModalLayer } from "../../../layers";
import { runsOnMac } from "../../../platform";
import { AppMark } from "../../../primitives/AppMark";
import { texts } from "../../../texts";
import type { Snapshot } from "../../../types";
import { useStillShown } from "../still-shown";
import { finishedSettings, renamedSettings, stepAfter, stepBefore, type Step } from "./onboarding-rules";

interface OnboardingProps {
  snap: Snapshot;
  onDone: () => void;
}

const ignore = () => {};

// The first start's three steps: this device's name, connecting a phone, quick paste. Nothing dismisses
// it but finishing or skipping, which saves `onboarded`; Escape and presses beside the panel do nothing.
export function Onboarding({ snap, onDone }: OnboardingProps) {
  const [step, setStep] = useState<Step>(0);
  const [name, setName] = useState(snap.settings.deviceName);
  const [pasteAllowed, setPasteAllowed] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const shown = useStillShown();
  const paired = snap.devices.some((device) => device.paired);
  const fail = (rejection: unknown) => shown.current && setError(errorText(rejection));
  const panel = useRef<HTMLDivElement>(null);
  useModalLayer(panel, undefined);
  // A step's buttons are not all the previous step's: the focus that was on one of them stays in the panel.
  useLayoutEffect(() => {
    if (document.activeElement === document.body) panel.current?.focus();
  }, [step]);

  // A device paired during the phone step (its request accepted here) moves on by itself.
  useLayoutEffect(() => {
    if (step === 1 && paired) setStep(2);
  }, [step, paired]);
  useEffect(() => {
    commands.pastePermission(false).then((allowed) => shown.current && setPasteAllowed(allowed), ignore);
  }, [step]);

  // The rename is not awaited: the steps move on at once, and a failure only leaves its text.
  const next = () => {
    if (step === 0) {
      const renamed = renamedSettings(snap.settings, name);
      if (renamed) commands.updateSettings(renamed).catch(fail);
    }
    setStep(stepAfter(step, paired));
  };
  const finish = () =>
    commands.updateSettings(finishedSettings(snap.settings, name)).then(() => shown.current && onDone(), fail);
  const back = () => setStep(stepBefore(step, paired));

  const arrow = <icons.arrowRight size={14} strokeWidth={2} />;
  return createPortal(
    <div class="scrim onboarding-scrim">
      <div ref={panel} class="modal onboarding" role="dialog" aria-modal="true" aria-labelledby="ob-title" tabIndex={-1}>
        <div class="ob-steps" aria-hidden="true">
          {([0, 1, 2] as const).map((mark) => (
            <span key={mark} class={classes(mark === step && "on", mark < step && "done")} />
          ))}
        </div>
        <div class="ob-body">
          {step === 0 && <NameStep name={name} setName={setName} onSubmit={next} />}
          {step === 1 && <PhoneStep address={snap.me.addresses[0]} />}
          {step === 2 && (
            <QuickPasteStep
              paired={paired}
              pasteAllowed={pasteAllowed}
              askPermission={() => commands.pastePermission(true).then((allowed) => shown.current && setPasteAllowed(allowed), ignore)}
            />
          )}
        </div>
        {error !== null && <div class="ob-error">{error}</div>}
        <div class="ob-foot">
          {step === 0 ? (
            <button type="button" class="btn ghost" onClick={finish}>
              {texts.onboarding.skip}
            </button>
          ) : (
            <button type="button" class="btn ghost" onClick={back}>
              {texts.onboarding.back}
            </button>
          )}
          {step === 2 ? (
            <button type="button" class="btn primary" onClick={finish}>
              {texts.onboarding.start}
            </button>
          ) : (
            <button type="button" class="btn primary" onClick={next}>
              {step === 1 && !paired ? texts.onboarding.later : texts.onboarding.next}
              {arrow}
            </button>
          )}
        </div>
      </div>
    </div>,
    document.body,
  );
}

interface NameStepProps {
  name: string;
  setName: (name: string) => void;
  // Enter in the field: the same as the step's primary button.
  onSubmit: () => void;
}

function NameStep({ name, setName, onSubmit }: NameStepProps) {
  return (
    <>
      <AppMark size={64} />
      <h2 id="ob-title">{texts.onboarding.title}</h2>
      <p class="ob-lead">{texts.onboarding.lead}</p>
      <div class="ob-points">
        <div>
          <icons.wifiWaves size={15} strokeWidth={1.9} />
          <span>{texts.onboarding.noServer}</span>
        </div>
        <div>
          <icons.shieldCheck size={15} strokeWidth={1.9} />
          <span>{texts.onboarding.encrypted}</span>
        </div>
      </div>
      <div class="ob-field">
        <label class="field-label" for="ob-name">
          {texts.onboarding.deviceName}
        </label>
        <input
          id="ob-name"
          class="field"
          type="text"
          maxLength={40}
          spellcheck={false}
          value={name}
          onInput={(event) => setName(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key !== "Enter" || isComposing(event)) return;
            event.preventDefault();
            onSubmit();
          }}
        />
      </div>
    </>
  );
}

function PhoneStep({ address }: { address: string | undefined }) {
  return (
    <>
      <div class="ob-icon">
        <icons.phone size={22} strokeWidth={1.8} />
      </div>
      <h2 id="ob-title">{texts.onboarding.phoneTitle}</h2>
      <p class="ob-lead">{texts.onboarding.phoneLead}</p>
      {address !== undefined && (
        <div class="ob-addr">
          {texts.onboarding.phoneAddress} <span class="mono">{address}</span>
        </div>
      )}
    </>
  );
}

interface QuickPasteStepProps {
  paired: boolean;
  pasteAllowed: boolean;
  askPermission: () => void;
}

// The shortcut is the default one, whatever the settings chose.
function QuickPasteStep({ paired, pasteAllowed, askPermission }: QuickPasteStepProps) {
  const onMac = runsOnMac();
  return (
    <>
      <div class="ob-icon">
        <icons.keyboard size={22} strokeWidth={1.8} />
      </div>
      <h2 id="ob-title">{texts.onboarding.quickTitle}</h2>
      <p class="ob-lead">
        {texts.onboarding.quickLeadBefore}
        <kbd>{texts.onboarding.shortcut(onMac)}</kbd>
        {texts.onboarding.quickLeadAfter}
      </p>
      {onMac && !pasteAllowed && (
        <div class="ob-perm">
          <span>{texts.onboarding.permission}</span>
          <button type="button" class="btn small" onClick={askPermission}>
            {texts.onboarding.allow}
          </button>
        </div>
      )}
      {paired && <div class="ob-ok">{texts.onboarding.paired}</div>}
    </>
  );
}
