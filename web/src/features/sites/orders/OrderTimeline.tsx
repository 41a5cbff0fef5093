import { TIMELINE_STEPS } from "./order-model";

/** The four steps of an order's life; steps up to `position` are lit, the one at it ringed. */
export function OrderTimeline({ position }: { position: number }) {
  return (
    <ol className="flex items-center" data-testid="order-timeline" data-position={position}>
      {TIMELINE_STEPS.map((step, index) => {
        const lit = index <= position;
        const ringed = index === position;
        return (
          <li key={step.key} className="flex flex-1 items-center last:flex-none" data-step={step.key} data-lit={lit}>
            <div className="flex flex-col items-center gap-1">
              <span
                className={`flex h-7 w-7 items-center justify-center rounded-full text-xs font-semibold ${
                  lit ? "bg-primary text-primary-foreground" : "bg-default-200 text-default-600"
                } ${ringed ? "ring-4 ring-primary/30" : ""}`}
              >
                {index + 1}
              </span>
              <span className={`whitespace-nowrap text-xs ${lit ? "font-medium text-foreground" : "text-default-400"}`}>{step.label}</span>
            </div>
            {index < TIMELINE_STEPS.length - 1 && (
              <span className={`mx-1 mb-5 h-0.5 flex-1 ${index < position ? "bg-primary" : "bg-default-200"}`} aria-hidden />
            )}
          </li>
        );
      })}
    </ol>
  );
}
