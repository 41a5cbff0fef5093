import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { PageErrorBoundary } from "../../../src/app/PageErrorBoundary";
import { AuthProvider, useAuth } from "../../../src/features/auth/components/AuthProvider";

describe("page error boundary", () => {
  it("shows the error with a retry that renders the page again", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let broken = true;
    function Page() {
      if (broken) throw new Error("bad record");
      return <p>page ok</p>;
    }
    render(
      <PageErrorBoundary>
        <Page />
      </PageErrorBoundary>,
    );
    expect(screen.getByText("页面渲染出错")).toBeTruthy();
    expect(screen.getByText("bad record")).toBeTruthy();
    broken = false;
    fireEvent.click(screen.getByText("重试"));
    expect(screen.getByText("page ok")).toBeTruthy();
  });
});

describe("useAuth", () => {
  it("refuses to work outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Probe() {
      useAuth();
      return null;
    }
    expect(() => render(<Probe />)).toThrow("useAuth() must be called inside <AuthProvider>");
  });

  it("finishes its first restore without a session", async () => {
    let seen: { isLoading: boolean; isAuthenticated: boolean } | null = null;
    function Probe() {
      const auth = useAuth();
      seen = { isLoading: auth.isLoading, isAuthenticated: auth.isAuthenticated };
      return null;
    }
    await act(async () => {
      render(
        <AuthProvider apiBaseEnv="VITE_CORE_API_URL">
          <Probe />
        </AuthProvider>,
      );
    });
    expect(seen).toEqual({ isLoading: false, isAuthenticated: false });
  });
});
