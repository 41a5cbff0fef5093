import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LoginPage } from "../../../src/features/auth/login/LoginPage";
import * as navigation from "../../../src/lib/navigation";
import type { PasswordStore } from "../../../src/features/auth/login/login-history";

afterEach(() => vi.restoreAllMocks());

function memoryStore(calls: string[]): PasswordStore {
  const saved = new Map<string, string>();
  return {
    load: async (c, u) => saved.get(`${c}::${u}`) ?? null,
    save: async (c, u, p) => {
      calls.push(`save ${c}/${u}/${p}`);
      saved.set(`${c}::${u}`, p);
    },
    clear: (c, u) => void saved.delete(`${c}::${u}`),
  };
}

function page(props: Partial<Parameters<typeof LoginPage>[0]> = {}) {
  return (
    <LoginPage
      appName="KorVEX Site"
      brandGradient={{ from: "#68764B", to: "#55663B" }}
      logo={null}
      onSubmit={async () => {}}
      {...props}
    />
  );
}

function fill(company: string, user: string, password: string) {
  fireEvent.change(screen.getByLabelText("公司名称"), { target: { value: company } });
  fireEvent.change(screen.getByLabelText("用户名"), { target: { value: user } });
  fireEvent.change(screen.getByLabelText("密码"), { target: { value: password } });
}

describe("login page", () => {
  it("remembers the login and saves the password before reporting success", async () => {
    const calls: string[] = [];
    vi.spyOn(window, "confirm").mockImplementation((text) => {
      calls.push(`ask ${text}`);
      return true;
    });
    render(
      page({
        passwordStore: memoryStore(calls),
        onSubmit: async (c, u, p) => void calls.push(`submit ${c}/${u}/${p}`),
        onLoginSuccess: () => calls.push(`success, history ${localStorage.getItem("korvex_login_history")?.includes("Acme")}`),
      }),
    );
    fill("  Acme ", " alice ", " pw ");
    await act(async () => fireEvent.click(screen.getByTestId("login-submit")));
    expect(calls).toEqual(["submit Acme/alice/ pw ", "ask 是否保存密码到本设备？", "save Acme/alice/ pw ", "success, history true"]);
  });

  it.each([
    ["shows the failure's message", "登录失败，请检查公司名称、用户名和密码", "登录失败，请检查公司名称、用户名和密码"],
    ["falls back to the fixed text for a failure without a message", "", "登录失败,请重试"],
  ])("%s and keeps the history untouched", async (_what, message, shown) => {
    render(page({ onSubmit: async () => Promise.reject(new Error(message)) }));
    fill("Acme", "alice", "pw");
    await act(async () => fireEvent.click(screen.getByTestId("login-submit")));
    expect(screen.getByTestId("login-error").textContent).toBe(shown);
    expect(localStorage.getItem("korvex_login_history")).toBeNull();
  });

  it("moves on with Enter from company to user name to password, and signs in with Enter on the password", async () => {
    const submitted: string[] = [];
    render(page({ onSubmit: async (c, u, p) => void submitted.push(`${c}/${u}/${p}`) }));
    fill("Acme", "alice", "pw");
    const enter = (label: string) => fireEvent.keyDown(screen.getByLabelText(label), { key: "Enter" });
    enter("公司名称");
    expect(document.activeElement).toBe(screen.getByLabelText("用户名"));
    enter("用户名");
    expect(document.activeElement).toBe(screen.getByLabelText("密码"));
    expect(submitted).toEqual([]);
    await act(async () => enter("密码"));
    expect(submitted).toEqual(["Acme/alice/pw"]);
  });

  it("puts one style element in place for two pages and removes it with the page that added it", () => {
    const first = render(page());
    const second = render(page());
    expect(document.querySelectorAll("#korvex-auth-loginpage-style")).toHaveLength(1);
    expect(document.body.style.overflow).toBe("hidden");
    second.unmount();
    expect(document.querySelectorAll("#korvex-auth-loginpage-style")).toHaveLength(1);
    first.unmount();
    expect(document.querySelectorAll("#korvex-auth-loginpage-style")).toHaveLength(0);
    expect(document.body.style.overflow).toBe("");
  });

  it("asks the enforcement status without cookies and then offers single sign-on only", async () => {
    const asked: Array<{ url: string; credentials?: RequestCredentials }> = [];
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
      asked.push({ url: String(input), credentials: init?.credentials });
      return new Response(JSON.stringify({ enforced: true, provider: "feishu" }), { status: 200 });
    });
    render(page({ ssoApiBase: "https://sso.example.test", ssoProviders: ["feishu", "wecom"] }));
    fireEvent.change(screen.getByLabelText("公司名称"), { target: { value: " A&B " } });
    await waitFor(() => expect(screen.getByTestId("login-enforced-hint").textContent).toBe(
      "该企业已启用强制 SSO 登录,请使用下方第三方账号登录",
    ));
    expect(asked).toEqual([{ url: "https://sso.example.test/auth/sso/enforce-status?company=A%26B", credentials: "omit" }]);
    expect(screen.queryByTestId("login-submit")).toBeNull();
    expect(screen.getByTestId("login-sso-feishu").getAttribute("title")).toBe("使用飞书登录");
    expect(screen.getByTestId("login-sso-wecom").getAttribute("title")).toBe("使用企业微信登录");
  });

  it("starts single sign-on at the provider's authorize address for the typed company, and not without one", async () => {
    vi.spyOn(globalThis, "fetch").mockImplementation(async () => new Response(JSON.stringify({ enforced: false }), { status: 200 }));
    const go = vi.spyOn(navigation, "navigatePage").mockImplementation(() => {});
    render(page({ ssoApiBase: "https://sso.example.test", ssoProviders: ["feishu"], ssoApp: "site" }));
    fireEvent.click(screen.getByTestId("login-sso-feishu"));
    expect(go).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText("公司名称"), { target: { value: " A&B " } });
    fireEvent.click(screen.getByTestId("login-sso-feishu"));
    const returnTo = encodeURIComponent(window.location.origin);
    expect(go.mock.calls).toEqual([[`https://sso.example.test/auth/sso/feishu/authorize?returnTo=${returnTo}&slug=A%26B&app=site`]]);
  });

  it("asks the translator first and shows a preset company", () => {
    render(page({ defaultCompany: "Acme", t: (key, o) => (key === "login.signIn" ? "Sign in" : o.defaultValue) }));
    expect(screen.getByTestId("login-submit").textContent).toBe("Sign in");
    expect(screen.getByText(/企业:\s*Acme/)).toBeTruthy();
  });
});
