import { Fragment, useEffect, useRef, useState, type ReactNode } from "react";
import { useScreenHeldForSignIn } from "../features/auth/session/sign-in-hold";
import { currentIdentity, onUserChanged } from "../features/auth/session/tokens";

/**
 * Rebuilds everything below it from scratch whenever the signed-in user changes; while a sign-in
 * holds the screen, the login page below stays until the hold ends.
 */
export function UserKeyBoundary({ children }: { children: ReactNode }) {
  const [userKey, setUserKey] = useState(() => currentIdentity() ?? "none");
  const held = useScreenHeldForSignIn();
  const shownKey = useRef(userKey);
  if (!held) shownKey.current = userKey;
  useEffect(() => {
    setUserKey(currentIdentity() ?? "none");
    return onUserChanged((identity) => setUserKey(identity ?? "none"));
  }, []);
  return <Fragment key={shownKey.current}>{children}</Fragment>;
}
