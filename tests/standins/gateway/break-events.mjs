// Gateway behaviour for the breakers' reproductions (break/): a message "break:<name>" makes the
// stand-in gateway push that event to every connection, as a gateway may, after answering the
// send. Any other message goes on to the chat's own "chat.send".

const MIB = 1024 * 1024;
/** A text of `length` characters with no break opportunity, as one word. */
const hugeWord = (length) => "界".repeat(length);

const BREAK_EVENTS = {
  // "shutdown" with a reason of 30 MiB: the panel's banner draws its reason.
  "shutdown-30mib": (gateway) => gateway.push("shutdown", { reason: hugeWord(30 * MIB / 3), restartUntil: Date.now() + 60_000 }),
  // "update.available" with a version text of 30 MiB: the panel's banner draws the version.
  "update-30mib": (gateway) => gateway.push("update.available", { updateAvailable: { version: hugeWord(30 * MIB / 3) } }),
  // From now on every "connect" is refused with a message of 30 MiB, and the socket closed with
  // code 1008 and no close reason (a close reason is at most 123 bytes); the open connections are
  // closed, so the panel reconnects, is refused five times, and halts with the refusal as its reason.
  "refuse-30mib": (gateway) => {
    gateway.misbehave.refuseHandshake = hugeWord(30 * MIB / 3);
    gateway.misbehave.refusalCloseReason = "";
    gateway.closeAll(1012, "");
  },
  // From now on every "connect" is refused ("unauthorized: device not paired") and the refused
  // socket is kept open, as a gateway may; the open connections are closed, so the panel reconnects.
  "refuse-keep-open": (gateway) => {
    gateway.misbehave.refuseHandshake = "unauthorized: device not paired";
    gateway.misbehave.keepRefusedOpen = true;
    gateway.closeAll(1012, "");
  },
};

const BREAK_MESSAGE = /^break:([a-z0-9-]+)$/;

export function serveBreakEvents(gateway) {
  const chatSend = gateway.handlerOf("chat.send");
  gateway.handle("chat.send", (params, context) => {
    const name = typeof params.message === "string" ? BREAK_MESSAGE.exec(params.message)?.[1] : undefined;
    const push = name ? BREAK_EVENTS[name] : undefined;
    if (!push) return chatSend(params, context);
    setTimeout(() => push(gateway), 200);
    return { runId: params.idempotencyKey, status: "started" };
  });
}
