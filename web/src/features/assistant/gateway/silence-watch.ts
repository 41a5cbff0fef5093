// Whether an open gateway connection is still alive. Any frame counts as a sign of life. A
// gateway that announced a tick interval in its "hello-ok" sends at least a "tick" each interval:
// silence over two intervals gives the connection up. One that announced none (the interval is
// optional) is asked once it has been quiet a while: a cheap request it must answer, whose answer
// (even a refusal) is a frame; no frame within the answer time gives the connection up.
// Framework-free; the connection owns one watch per socket past its handshake.

/** Ticks of silence after which a gateway with an announced interval counts as lost. */
export const SILENCE_TICKS = 2;
/** The longest tick interval taken from a "hello-ok" (beyond it, the interval counts as not announced). */
const MAX_TICK_INTERVAL_MS = 10 * 60_000;
/** Without an announced interval: quiet this long, and the gateway is asked. */
export const QUIET_BEFORE_PROBE_MS = 15_000;
/** How long the asked gateway has to send anything. */
export const PROBE_ANSWER_MS = 10_000;
/** The request that asks: every gateway answers it, and cheaply. */
export const PROBE_METHOD = "health";

export const silenceText = (ms: number) => `网关 ${Math.round(ms / 1000)} 秒没有任何消息，可能已停止响应`;
export const unansweredProbeText = (quietMs: number, answerMs: number) =>
  `网关 ${Math.round((quietMs + answerMs) / 1000)} 秒没有任何消息，也没有答复检查请求，可能已停止响应`;

/** How long an open connection may stay silent, from the tick interval its "hello-ok" announced (0: none announced). */
export function silenceAllowance(helloOk: unknown): number {
  const policy = helloOk && typeof helloOk === "object" ? (helloOk as { policy?: unknown }).policy : undefined;
  const interval = policy && typeof policy === "object" ? (policy as { tickIntervalMs?: unknown }).tickIntervalMs : undefined;
  if (typeof interval !== "number" || !Number.isFinite(interval) || interval <= 0 || interval > MAX_TICK_INTERVAL_MS) return 0;
  return Math.max(interval, 1_000) * SILENCE_TICKS;
}

/** The rule a connection is watched by. */
export type SilenceRule = { kind: "ticks"; allowanceMs: number } | { kind: "probe"; quietMs: number; answerMs: number };

export function silenceRule(helloOk: unknown): SilenceRule {
  const allowanceMs = silenceAllowance(helloOk);
  return allowanceMs > 0 ? { kind: "ticks", allowanceMs } : { kind: "probe", quietMs: QUIET_BEFORE_PROBE_MS, answerMs: PROBE_ANSWER_MS };
}

export interface SilenceWatchActions {
  /** Sends the request that asks the gateway (its answer arrives as a frame, or never). */
  probe(): void;
  /** The gateway is taken as lost, with the reason in the interface's words. */
  silent(reason: string): void;
}

export class SilenceWatch {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;

  constructor(
    readonly rule: SilenceRule,
    private readonly actions: SilenceWatchActions,
  ) {}

  /** Starts (or restarts) the watch from now. */
  start(): void {
    if (this.stopped) return;
    this.clear();
    if (this.rule.kind === "ticks") {
      const { allowanceMs } = this.rule;
      this.timer = setTimeout(() => this.giveUp(silenceText(allowanceMs)), allowanceMs);
      return;
    }
    const { quietMs, answerMs } = this.rule;
    this.timer = setTimeout(() => {
      this.timer = setTimeout(() => this.giveUp(unansweredProbeText(quietMs, answerMs)), answerMs);
      this.actions.probe();
    }, quietMs);
  }

  /** A frame arrived: the gateway lives, the watch starts over. */
  heard(): void {
    if (!this.stopped) this.start();
  }

  stop(): void {
    this.stopped = true;
    this.clear();
  }

  private giveUp(reason: string): void {
    this.timer = null;
    this.stopped = true;
    this.actions.silent(reason);
  }

  private clear(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
