// Keeps a view that fails while rendering inside its own area, with a retry.

import { Button } from "@heroui/react";
import { RotateCw } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";

interface Props {
  viewKey: string;
  children?: ReactNode;
}

interface State {
  failure: unknown;
  /** Bumped by retry so that the view mounts afresh. */
  generation: number;
}

function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.stack || failure.message || String(failure);
  return String(failure);
}

export class ViewErrorBoundary extends Component<Props, State> {
  state: State = { failure: null, generation: 0 };

  static getDerivedStateFromError(failure: unknown): Partial<State> {
    return { failure: failure ?? "unknown error" };
  }

  componentDidCatch(failure: unknown, info: ErrorInfo): void {
    console.error(`[view:${this.props.viewKey}] render error`, failure, info.componentStack);
  }

  private retry = () => this.setState((s) => ({ failure: null, generation: s.generation + 1 }));

  render() {
    if (this.state.failure !== null) {
      return (
        <div className="flex flex-col gap-3 p-6" data-testid="view-error">
          <div className="font-semibold text-danger">{`${this.props.viewKey} 视图渲染异常`}</div>
          <pre className="max-h-72 overflow-auto rounded-lg bg-content2 p-3 text-xs whitespace-pre-wrap text-default-600">
            {failureText(this.state.failure)}
          </pre>
          <div>
            <Button size="sm" variant="flat" color="primary" onPress={this.retry} startContent={<RotateCw size={14} />}>
              {" 重试"}
            </Button>
          </div>
        </div>
      );
    }
    return <ViewGeneration key={this.state.generation}>{this.props.children}</ViewGeneration>;
  }
}

function ViewGeneration({ children }: { children?: ReactNode }) {
  return <>{children}</>;
}
