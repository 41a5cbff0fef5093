/** The one line a storefront view shows without an access token. */
export function SignInLine({ text }: { text: string }) {
  return <p className="py-10 text-center text-sm text-default-500">{text}</p>;
}
