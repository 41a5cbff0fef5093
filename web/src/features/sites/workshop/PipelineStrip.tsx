// Seven segments, one per pipeline stage: passed, current (danger for needs_repair and rejected) and pending.

import { isDangerStatus, pipelineStages, stageIndex } from "./pipeline";

export function PipelineStrip({ status }: { status: string }) {
  const current = stageIndex(status);
  const currentColor = isDangerStatus(status) ? "bg-danger" : "bg-primary";
  return (
    <div className="flex gap-0.5" title={status} data-testid="pipeline-strip" data-status={status}>
      {pipelineStages.map((stage, index) => {
        const state = index < current ? "passed" : index === current ? "current" : "pending";
        const color = state === "passed" ? "bg-primary/40" : state === "current" ? currentColor : "bg-default-200";
        return <span key={stage} title={status} data-state={state} className={`h-1.5 w-4 rounded-full ${color}`} />;
      })}
    </div>
  );
}
