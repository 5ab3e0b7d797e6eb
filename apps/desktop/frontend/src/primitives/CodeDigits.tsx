import { Fragment } from "preact";

import { texts } from "../texts";

// One box per character, a spacer before the fourth so that six digits read as three and three; the boxes
// enter one after another.
export function CodeDigits({ code }: { code: string }) {
  return (
    <div class="code-boxes" role="group" aria-label={texts.frame.code(code)}>
      {[...code].map((character, index) => (
        <Fragment key={index}>
          {index === 3 && <span class="gap" />}
          <span class="code-box" aria-hidden="true" style={{ animationDelay: `${index * 30}ms` }}>
            {character}
          </span>
        </Fragment>
      ))}
    </div>
  );
}
