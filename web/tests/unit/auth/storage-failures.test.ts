import { afterEach, describe, expect, it } from "vitest";
import { historyCompanies, loadPassword, rememberLogin, savePassword } from "../../../src/features/auth/login/login-history";
import { clearSession, getAccessToken, readStoredTokens, storeTokens } from "../../../src/features/auth/session/tokens";
import { tokenSet } from "../support/tokens";

const originals = {
  local: Object.getOwnPropertyDescriptor(window, "localStorage"),
  session: Object.getOwnPropertyDescriptor(window, "sessionStorage"),
};

/** A storage whose every write fails, as with a full quota or storage switched off. */
function refusingStorage(): Storage {
  const fail = () => {
    throw new DOMException("refused", "QuotaExceededError");
  };
  return { length: 0, key: () => null, getItem: () => null, setItem: fail, removeItem: fail, clear: fail } as Storage;
}

function replace(name: "localStorage" | "sessionStorage") {
  Object.defineProperty(window, name, { value: refusingStorage(), configurable: true });
}

afterEach(() => {
  if (originals.local) Object.defineProperty(window, "localStorage", originals.local);
  if (originals.session) Object.defineProperty(window, "sessionStorage", originals.session);
});

describe("storage that refuses writes", () => {
  it("keeps the session in session storage when local storage refuses", () => {
    replace("localStorage");
    const set = tokenSet();
    expect(() => storeTokens(set, "Acme · alice")).not.toThrow();
    expect(getAccessToken()).toBe(set.accessToken);
    expect(() => rememberLogin("Acme", "alice")).not.toThrow();
    expect(historyCompanies()).toEqual([]);
  });

  it("works without any storage: nothing is kept and nothing throws", async () => {
    replace("localStorage");
    replace("sessionStorage");
    expect(() => storeTokens(tokenSet())).not.toThrow();
    expect(readStoredTokens()).toBeNull();
    expect(getAccessToken()).toBeNull();
    expect(() => clearSession()).not.toThrow();
    await expect(savePassword("Acme", "alice", "pw")).resolves.toBeUndefined();
    await expect(loadPassword("Acme", "alice")).resolves.toBeNull();
  });
});
