import { describe, expect, it } from "vitest";
import {
  clearLoginHistory,
  forgetCompany,
  historyCompanies,
  historyUsername,
  loadPassword,
  readLoginHistory,
  rememberLogin,
  savePassword,
} from "../../../src/features/auth/login/login-history";

describe("login history", () => {
  it("keeps the ten most recent companies, newest first", () => {
    for (let i = 1; i <= 11; i += 1) rememberLogin(`Co${i}`, `user${i}`);
    expect(historyCompanies()).toEqual(["Co11", "Co10", "Co9", "Co8", "Co7", "Co6", "Co5", "Co4", "Co3", "Co2"]);
  });

  it("moves a company signed in again to the top with its new user name", async () => {
    rememberLogin("Acme", "alice");
    rememberLogin("Beta", "bob");
    await savePassword("Acme", "alice", "pw-a");
    rememberLogin("Acme", "carol");
    expect(historyCompanies()).toEqual(["Acme", "Beta"]);
    expect(historyUsername("Acme")).toBe("carol");
    expect(await loadPassword("Acme", "alice")).toBe("pw-a");
  });

  it.each([
    ["", "alice"],
    ["  ", "alice"],
    ["Acme", " "],
  ])("remembers nothing for company %j and user %j", (company, user) => {
    rememberLogin(company, user);
    expect(historyCompanies()).toEqual([]);
  });

  it("forgets a company's record and every password saved for it", async () => {
    rememberLogin("Acme", "alice");
    rememberLogin("Acme::x", "bob");
    await savePassword("Acme", "alice", "a");
    await savePassword("Acme", "zed", "z");
    await savePassword("Acme::x", "bob", "b");
    forgetCompany("Acme");
    expect(historyCompanies()).toEqual(["Acme::x"]);
    expect(await loadPassword("Acme", "alice")).toBeNull();
    expect(await loadPassword("Acme", "zed")).toBeNull();
  });

  it("reads a corrupt or foreign value as empty", () => {
    localStorage.setItem("korvex_login_history", "{broken");
    expect(readLoginHistory()).toEqual({ records: [], savedPasswords: {} });
    localStorage.setItem("korvex_login_history", JSON.stringify({ records: [{ company: 1 }, null], savedPasswords: [] }));
    expect(readLoginHistory()).toEqual({ records: [], savedPasswords: {} });
  });
});

describe("saved passwords", () => {
  it("stores only ciphertext and gives the password back exactly, spaces included", async () => {
    await savePassword("Acme", "alice", "  pässword ");
    const stored = localStorage.getItem("korvex_login_history") ?? "";
    expect(stored).not.toContain("pässword");
    expect(await loadPassword("Acme", "alice")).toBe("  pässword ");
  });

  it("uses a fresh vector for every save", async () => {
    await savePassword("Acme", "alice", "same");
    const first = readLoginHistory().savedPasswords["Acme::alice"];
    await savePassword("Acme", "alice", "same");
    expect(readLoginHistory().savedPasswords["Acme::alice"]).not.toBe(first);
  });

  it("cannot read a password saved in an earlier browser session", async () => {
    await savePassword("Acme", "alice", "pw");
    sessionStorage.clear();
    expect(await loadPassword("Acme", "alice")).toBeNull();
  });

  it("treats a tampered entry as not saved", async () => {
    await savePassword("Acme", "alice", "pw");
    const history = readLoginHistory();
    history.savedPasswords["Acme::alice"] = btoa("x".repeat(40));
    localStorage.setItem("korvex_login_history", JSON.stringify(history));
    expect(await loadPassword("Acme", "alice")).toBeNull();
  });

  it("saves nothing for an empty password or blank names", async () => {
    await savePassword("Acme", "alice", "");
    await savePassword(" ", "alice", "pw");
    expect(readLoginHistory().savedPasswords).toEqual({});
  });

  it("clearing the history also drops the session key", async () => {
    await savePassword("Acme", "alice", "pw");
    clearLoginHistory();
    expect(localStorage.getItem("korvex_login_history")).toBeNull();
    expect(sessionStorage.getItem("korvex_enc_key")).toBeNull();
  });
});
