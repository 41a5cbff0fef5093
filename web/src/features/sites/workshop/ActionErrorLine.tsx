/** One line of failure text beside the controls it belongs to. */
export function ActionErrorLine({ text }: { text: string }) {
  return (
    <p role="alert" className="text-sm text-danger">
      {text}
    </p>
  );
}
