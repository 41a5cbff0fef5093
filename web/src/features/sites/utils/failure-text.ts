// The text a page shows for a failed request: the error's own message, else the action's fixed words.

export function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message !== "" ? error.message : fallback;
}
