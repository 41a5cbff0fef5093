import { Fragment, useEffect, useState, type ReactNode } from "react";
import { currentIdentity, onUserChanged } from "../features/auth/session/tokens";

/** Rebuilds everything below it from scratch whenever the signed-in user changes. */
export function UserKeyBoundary({ children }: { children: ReactNode }) {
  const [userKey, setUserKey] = useState(() => currentIdentity() ?? "none");
  useEffect(() => {
    setUserKey(currentIdentity() ?? "none");
    return onUserChanged((identity) => setUserKey(identity ?? "none"));
  }, []);
  return <Fragment key={userKey}>{children}</Fragment>;
}
