// @vitest-environment jsdom
// The approval queue: its rules, the card's countdown, and the tab against the fake gateway.

import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { approvalLabel, approvalQueue, secondsLeft } from "../../../../src/features/assistant/approvals/approvals";
import { ApprovalCard } from "../../../../src/features/assistant/approvals/ApprovalsView";
import { GatewayError } from "../../../fakes/gateway/server.mjs";
import { useTabsFixture } from "../tabs-support";

const fixture = useTabsFixture();
const requests = (method: string) => fixture.gateway().requests.filter((r) => r.method === method).map((r) => r.params);

describe("rules", () => {
  const now = Date.UTC(2026, 11, 1, 8, 0, 0);
  it.each([
    [now + 59_500, 59],
    [now + 60_000, 60],
    [now - 5_000, 0],
    [new Date(now + 90_000).toISOString(), 90],
    ["not a time", null],
    [undefined, null],
  ])("expiry %j leaves %s s", (expiresAt, seconds) => {
    expect(secondsLeft(expiresAt, now)).toBe(seconds);
  });

  it("puts tool approvals before plug-in approvals and names each by its owner and action", () => {
    const queue = approvalQueue([{ id: "t", skillId: "s", toolName: "run" }, null as never], [{ id: "p", pluginId: "feishu", pluginAction: "send" }]);
    expect(queue.map((a) => [a.kind, a.id, approvalLabel(a)])).toEqual([
      ["tool", "t", "s.run"],
      ["plugin", "p", "feishu.send"],
    ]);
  });

  it.each([
    [59_500, "· 剩 59s", true],
    [120_000, "· 剩 120s", false],
  ])("a card %s ms before expiry shows %s (red: %s)", (ahead, text, red) => {
    const now2 = 1_000_000_000;
    render(<ApprovalCard approval={{ kind: "tool", id: "a", status: "pending", expiresAt: now2 + ahead }} now={now2} onDecide={() => {}} />);
    const countdown = screen.getByTestId("countdown");
    expect(countdown.textContent).toBe(text);
    expect(countdown.className.includes("text-danger")).toBe(red);
  });

  it("shows an unknown status as its text instead of the buttons", () => {
    render(<ApprovalCard approval={{ kind: "plugin", id: "a", status: "escalated", pluginId: "x", pluginAction: "y" }} now={0} onDecide={() => {}} />);
    expect(screen.getByText("escalated")).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("approvals tab", () => {
  it("lists both kinds, decides, reloads on the approval events, and keeps a card whose decision fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const view = await fixture.openTab("审批");
    await screen.findByText("shop-admin.delete_product");
    expect(screen.getAllByTestId("approval-card").map((c) => c.textContent?.includes("feishu.send_message"))).toEqual([false, true]);
    expect(screen.getByTestId("pending-count").textContent).toBe("2");
    expect(screen.getByText(/"p-1"/)).toBeTruthy();

    const pluginCard = screen.getAllByTestId("approval-card")[1]!;
    fireEvent.click(within(pluginCard).getByRole("button", { name: /批准/ }));
    await waitFor(() => expect(screen.getByTestId("pending-count").textContent).toBe("1"));
    expect(requests("plugin-approval.decide")).toEqual([{ id: "pl-1", decision: "approve" }]);
    expect(screen.getByText("approved")).toBeTruthy();

    fixture.gateway().handle("exec-approval.decide", () => {
      throw new GatewayError("expired");
    });
    fireEvent.click(within(screen.getAllByTestId("approval-card")[0]!).getByRole("button", { name: /拒绝/ }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("[approvals] decide failed", expect.anything()));
    expect(screen.getAllByTestId("approval-card")).toHaveLength(2);

    for (const event of ["exec.approval.requested", "plugin.approval.resolved"]) {
      const before = requests("exec-approval.pending").length;
      fixture.gateway().push(event, {});
      await waitFor(() => expect(requests("exec-approval.pending").length).toBeGreaterThan(before));
    }
    await view.close();
  });

  it("drops only the plug-in approvals when their list fails, and shows none when the tool list fails", async () => {
    fixture.gateway().handle("plugin-approval.pending", () => {
      throw new GatewayError("plugins offline");
    });
    const view = await fixture.openTab("审批");
    await screen.findByText("shop-admin.delete_product");
    expect(screen.getAllByTestId("approval-card")).toHaveLength(1);

    fixture.gateway().handle("exec-approval.pending", () => {
      throw new GatewayError("queue offline");
    });
    fixture.gateway().push("exec-approval.changed", {});
    await screen.findByText("无待审批");
    await view.close();
  });
});
