/** A page's failure or validation message, in red above its content; nothing when empty. */
export function MessageLine({ text, testId }: { text: string; testId?: string }) {
  if (!text) return null;
  return (
    <p className="text-sm text-danger" role="alert" data-testid={testId}>
      {text}
    </p>
  );
}
