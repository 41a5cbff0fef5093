// React's warning that a component set another component's state while rendering: the
// update lands in the wrong render, so it is a fault, and the unit and page set-ups fail
// the test during which it was logged.

const RENDER_UPDATE = "Cannot update a component";
const WHILE_RENDERING = "while rendering a different component";

export function isRenderUpdateWarning(text: string): boolean {
  return text.includes(RENDER_UPDATE) && text.includes(WHILE_RENDERING);
}

/** Whether a script bundle holds that warning (only React's development build logs it). */
export const logsRenderUpdates = (script: string) => script.includes(WHILE_RENDERING);

/** The warnings logged during a test; `check()` fails with them and starts afresh. */
export class RenderUpdateWarnings {
  private seen: string[] = [];

  note(text: string): void {
    if (isRenderUpdateWarning(text)) this.seen.push(text);
  }

  check(): void {
    if (this.seen.length === 0) return;
    const texts = this.seen.splice(0);
    throw new Error(`React warned ${texts.length} time(s) about a state update while rendering another component:\n${texts.join("\n")}`);
  }
}
