// @vitest-environment jsdom
// The scheduled-jobs tab against the fake gateway and the fake platform's job templates.

import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { GatewayClientProvider } from "../../../../src/features/assistant/gateway/use-gateway-client";
import { OpenclawHostContextProvider } from "../../../../src/features/assistant/host/host-context";
import { CRON_RELOAD_MS, CronView } from "../../../../src/features/assistant/jobs/CronView";
import { GatewayError } from "../../../fakes/gateway/server.mjs";
import { LOADED, useTabsFixture } from "../tabs-support";

const fixture = useTabsFixture();
const requests = (method: string) => fixture.gateway().requests.filter((r) => r.method === method).map((r) => r.params);
const row = (name: string) => screen.getAllByTestId("cron-job").find((el) => el.textContent?.includes(name))!;
const dialog = () => screen.getByRole("dialog");
const saveButton = () => within(dialog()).getByRole("button", { name: /保存/ });

describe("job list", () => {
  it("shows normalised jobs, pauses one with the listed fields and run times, and resumes one", async () => {
    const view = await fixture.openTab("自动化");
    await screen.findByText("cron: 0 9 * * *");
    expect(screen.getByText(/定时任务 \(2\)/)).toBeTruthy();
    const daily = row("每日经营日报");
    expect(daily.textContent).toContain("汇总昨天的订单和流量，写成日报");
    expect(daily.textContent).toContain("Agent: main");
    expect(daily.textContent).toMatch(/上次: 2026\/12\/01/);
    expect(row("库存预警").getAttribute("data-enabled")).toBe("false");
    expect(within(row("库存预警")).getByRole("button", { name: "启用" })).toBeTruthy();
    await screen.findByText("任务模板库（2）");

    fireEvent.click(within(daily).getByRole("button", { name: "暂停" }));
    await waitFor(() => expect(requests("cron.update")).toHaveLength(1));
    expect(requests("cron.update")[0]).toEqual({
      id: "job-daily",
      name: "每日经营日报",
      schedule: "0 9 * * *",
      prompt: "汇总昨天的订单和流量，写成日报",
      agent: "main",
      enabled: false,
      lastRunAt: "2026-12-01T01:00:00.000Z",
      nextRunAt: "2026-12-02T01:00:00.000Z",
    });
    await waitFor(() => expect(row("每日经营日报").getAttribute("data-enabled")).toBe("false"));
    fireEvent.click(within(row("库存预警")).getByRole("button", { name: "启用" }));
    await waitFor(() => expect(requests("cron.update")).toHaveLength(2));
    expect(requests("cron.update")[1]).toEqual({ id: "job-stock", name: "库存预警", schedule: "0 * * * *", prompt: "列出库存低于 10 的商品", enabled: true });
    await view.close();
  });

  it("reloads every 30 seconds and on a cron event, and stops when the view is left", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    // A client that never changes: every load comes from the timer or the event.
    const handlers = new Map<string, (payload: unknown) => void>();
    const call = vi.fn(async () => ({ jobs: [{ id: "j", name: "n", schedule: "0 9 * * *", prompt: "p" }] }));
    const client = {
      status: "open" as const,
      call,
      subscribe: (event: string, handler: (payload: unknown) => void) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
      onConnect: () => () => undefined,
      userConfig: {} as never,
      refreshUserConfig: async () => undefined,
      halted: null,
      gateway: null,
      hasWorkingSocket: () => true,
    };
    const view = render(
      <OpenclawHostContextProvider authTokens={null} coreBaseUrl={`${fixture.platform().url}/api/v1`} hostRole="owner">
        <GatewayClientProvider client={client}>
          <CronView />
        </GatewayClientProvider>
      </OpenclawHostContextProvider>,
    );
    await screen.findByText("cron: 0 9 * * *");
    expect(call).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(CRON_RELOAD_MS - 1));
    expect(call).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(1));
    expect(call).toHaveBeenCalledTimes(2);
    act(() => handlers.get("cron")!({}));
    expect(call).toHaveBeenCalledTimes(3);
    expect(call).toHaveBeenLastCalledWith("cron.list", {}, undefined);
    view.unmount();
    expect(handlers.size).toBe(0);
    act(() => vi.advanceTimersByTime(CRON_RELOAD_MS * 2));
    expect(call).toHaveBeenCalledTimes(3);
  });

  it("triggers, deletes after asking, and alerts the failures with their text", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true).mockReturnValueOnce(false);
    const view = await fixture.openTab("自动化");
    await screen.findByText("cron: 0 9 * * *");

    fireEvent.click(within(row("库存预警")).getByRole("button", { name: "删除" }));
    expect(confirm).toHaveBeenLastCalledWith("确定删除该任务?");
    fireEvent.click(within(row("库存预警")).getByRole("button", { name: "删除" }));
    await waitFor(() => expect(screen.getAllByTestId("cron-job")).toHaveLength(1));
    expect(requests("cron.remove")).toEqual([{ id: "job-stock" }]);

    fireEvent.click(within(row("每日经营日报")).getByRole("button", { name: "手动触发" }));
    await waitFor(() => expect(requests("cron.run")).toEqual([{ id: "job-daily" }]));
    fixture.gateway().handle("cron.run", () => {
      throw new GatewayError("runner busy");
    });
    fireEvent.click(within(row("每日经营日报")).getByRole("button", { name: "手动触发" }));
    await waitFor(() => expect(alert).toHaveBeenCalledWith("触发失败:runner busy"));
    fixture.gateway().handle("cron.remove", () => {
      throw new GatewayError("locked");
    });
    fireEvent.click(within(row("每日经营日报")).getByRole("button", { name: "删除" }));
    await waitFor(() => expect(alert).toHaveBeenCalledWith("删除失败:locked"));
    await view.close();
  });

  it("shows the run history, and no history when it fails", async () => {
    const view = await fixture.openTab("自动化");
    await screen.findByText("cron: 0 9 * * *");
    fireEvent.click(within(row("每日经营日报")).getByRole("button", { name: "历史" }));
    await screen.findByText("运行历史 — job-daily");
    expect(requests("cron.runs")).toEqual([{ jobId: "job-daily", limit: 50 }]);
    const runs = screen.getAllByTestId("run-card");
    expect(runs.map((r) => r.querySelector("[data-tone]")!.getAttribute("data-tone"))).toEqual(["danger", "success"]);
    expect(runs[0]!.textContent).toContain("model quota exceeded");
    expect(runs[1]!.textContent).toContain("昨日订单 42 笔");
    fireEvent.keyDown(dialog(), { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    fixture.gateway().handle("cron.runs", () => {
      throw new GatewayError("no store");
    });
    fireEvent.click(within(row("库存预警")).getByRole("button", { name: "历史" }));
    await screen.findByText("运行历史 — job-stock");
    expect(within(dialog()).getByText("无历史")).toBeTruthy();
    await view.close();
  });
});

describe("job form", () => {
  it("starts from a template, saves it, then 新建 opens an empty form; blank texts keep save disabled", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    fixture.gateway().state.cron = { counter: 0, jobs: [], runs: {} };
    const view = await fixture.openTab("自动化");
    await screen.findByText("选择下方模板，开启你的第一个定时任务");
    fireEvent.click(await screen.findByRole("button", { name: /每日经营日报/ }));
    await screen.findByText("编辑任务");
    expect((within(dialog()).getByRole("textbox", { name: "名称" }) as HTMLInputElement).value).toBe("每日经营日报");
    expect((within(dialog()).getByRole("textbox", { name: "Prompt" }) as HTMLTextAreaElement).value).toBe("汇总昨天的订单、流量和转化率，写成日报");
    await fixture.platform().waitForRequests((r) => r.path === "/market/openclaw/store/cron-templates/daily-report/install");

    // The gateway refuses the expression: the alert, and the form stays.
    fireEvent.change(within(dialog()).getByRole("textbox", { name: "cron 表达式" }), { target: { value: "every day" } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(alert).toHaveBeenCalledWith("保存失败:invalid cron expression: every day"));
    expect(screen.getByText("编辑任务")).toBeTruthy();

    fireEvent.click(within(dialog()).getByRole("button", { name: "每周一 9 点" }));
    fireEvent.click(saveButton());
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(requests("cron.add").at(-1)).toEqual({ name: "每日经营日报", schedule: "0 9 * * 1", prompt: "汇总昨天的订单、流量和转化率，写成日报", enabled: true });
    await screen.findByText("cron: 0 9 * * 1");

    fireEvent.click(screen.getByRole("button", { name: /新建/ }));
    await screen.findByText("新建任务");
    const name = within(dialog()).getByRole("textbox", { name: "名称" }) as HTMLInputElement;
    expect(name.value).toBe("");
    expect((within(dialog()).getByRole("textbox", { name: "cron 表达式" }) as HTMLInputElement).value).toBe("0 9 * * *");
    fireEvent.change(name, { target: { value: "   " } });
    fireEvent.change(within(dialog()).getByRole("textbox", { name: "Prompt" }), { target: { value: "  " } });
    expect(saveButton().hasAttribute("disabled") || saveButton().getAttribute("data-disabled") === "true").toBe(true);
    fireEvent.change(name, { target: { value: " 周报 " } });
    fireEvent.change(within(dialog()).getByRole("textbox", { name: "Prompt" }), { target: { value: "写周报" } });
    fireEvent.change(within(dialog()).getByRole("textbox", { name: "agent" }), { target: { value: "writer" } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(requests("cron.add")).toHaveLength(3));
    expect(requests("cron.add").at(-1)).toEqual({ name: " 周报 ", schedule: "0 9 * * *", prompt: "写周报", agent: "writer", enabled: true });
    await view.close();
  });

  it("opens an empty form from 自定义创建 and edits a job with its values", async () => {
    fixture.gateway().state.cron = { counter: 0, jobs: [], runs: {} };
    const view = await fixture.openTab("自动化");
    fireEvent.click(await screen.findByRole("button", { name: /自定义创建/ }));
    await screen.findByText("新建任务");
    expect(screen.queryByTestId("template-hero")).toBeNull();
    fireEvent.click(within(dialog()).getByRole("button", { name: "取消" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await screen.findByTestId("template-hero");

    fixture.gateway().reset();
    fixture.gateway().push("cron", {});
    fireEvent.click(within(await waitFor(() => row("库存预警"), LOADED)).getByRole("button", { name: "编辑" }));
    await screen.findByText("编辑任务");
    expect((within(dialog()).getByRole("checkbox") as HTMLInputElement).checked).toBe(false);
    fireEvent.click(within(dialog()).getByRole("checkbox"));
    fireEvent.click(saveButton());
    await waitFor(() => expect(requests("cron.update")).toEqual([{ id: "job-stock", name: "库存预警", schedule: "0 * * * *", prompt: "列出库存低于 10 的商品", enabled: true }]));
    await view.close();
  });
});
