import { Spinner } from "@heroui/react";

export function LoadingArea() {
  return (
    <div className="flex justify-center py-16" data-testid="loading">
      <Spinner />
    </div>
  );
}
