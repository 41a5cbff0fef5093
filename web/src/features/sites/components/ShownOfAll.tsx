// The line under a list the site service answers only its first page of: how many rows are shown
// of how many there are, so a list cut short never reads as whole.

export interface ShownOfAllProps {
  /** The rows shown. */
  shown: number;
  /** The service's count of all rows; null when the reply gave none. */
  count: number | null;
  testId: string;
}

export function ShownOfAll({ shown, count, testId }: ShownOfAllProps) {
  if (count === null || count <= shown) return null;
  return (
    <p className="text-sm text-default-500" data-testid={testId}>
      显示前 {shown} 个，共 {count} 个
    </p>
  );
}
