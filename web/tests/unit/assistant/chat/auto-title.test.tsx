// @vitest-environment jsdom
// The automatic title against a loopback stand-in of the core platform's model
// endpoint: what is asked, what the answer becomes, and when nothing is asked.

import { act, fireEvent, screen } from "@testing-library/react";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { requestTitle, TITLE_PATH, TITLE_PROMPT } from "../../../../src/features/assistant/chat/actions/auto-title";
import { OpenclawPanel } from "../../../../src/features/assistant/panel/OpenclawPanel";
import { readSessionTitles } from "../../../../src/features/assistant/sessions/session-titles";
import type { FakeGateway } from "../../../fakes/gateway/server.mjs";
import { fakeBridge } from "../fake-bridge";
import { waitUntil } from "../gateway-support";
import { renderInHost, useComponentGateway } from "../render-space";
import { ChatHarness, chatState, clientSettled, type ChatProbe } from "./chat-harness";

interface TitleRequest {
  path: string;
  headers: IncomingMessage["headers"];
  body: unknown;
  /** Resolves when the client went away before an answer. */
  aborted: Promise<void>;
  answer(status: number, body: string): void;
}

/** The model endpoint: records each request and lets the test answer it. */
function titleStub() {
  const requests: TitleRequest[] = [];
  const waiting: Array<(r: TitleRequest) => void> = [];
  const server: Server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      let answered = false;
      const aborted = new Promise<void>((resolve) => res.on("close", () => !answered && resolve()));
      const request: TitleRequest = {
        path: req.url ?? "",
        headers: req.headers,
        body: JSON.parse(Buffer.concat(chunks).toString("utf8")),
        aborted,
        answer(status, body) {
          answered = true;
          res.writeHead(status, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
          res.end(body);
        },
      };
      requests.push(request);
      waiting.splice(0).forEach((resolve) => resolve(request));
    });
  });
  return {
    requests,
    start: () => new Promise<void>((resolve) => server.listen(0, "127.0.0.1", () => resolve())),
    url: () => `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    next: (count: number) => (requests.length >= count ? Promise.resolve(requests[count - 1]) : new Promise<TitleRequest>((resolve) => waiting.push(resolve))),
    stop: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

Element.prototype.scrollTo ??= function scrollTo() {};

const blobText = (blob: Blob) =>
  new Promise<string>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.readAsText(blob);
  });

const completion = (content: unknown) => JSON.stringify({ choices: [{ index: 0, message: { role: "assistant", content } }] });

const stub = titleStub();
beforeAll(() => stub.start());
afterAll(() => stub.stop());

describe("the title request", () => {
  it.each([
    ["a title in corner brackets ending with a line break", 200, completion("「春季茶礼盒上新」\n"), "春季茶礼盒上新"],
    ["quotes and inner line breaks", 200, completion(' "Spring tea\n gift  boxes" '), "Spring tea gift boxes"],
    ["an answer of 50 characters", 200, completion("标".repeat(50)), "标".repeat(40)],
    ["a refusal", 500, completion("不该用"), null],
    ["a body that is not JSON", 200, "<html>busy</html>", null],
    ["an empty answer", 200, completion("「 」"), null],
    ["an answer without text", 200, JSON.stringify({ choices: [] }), null],
  ])("takes %s", async (_case, status, body, title) => {
    const asked = requestTitle(stub.url() + TITLE_PATH, "jwt-1", { model: "m" }, new AbortController().signal);
    (await stub.next(stub.requests.length + 1)).answer(status, body);
    expect(await asked).toBe(title);
  });
});

describe("the chat's automatic title", () => {
  const fixture = useComponentGateway("chat-title-token");
  let gateway: FakeGateway;
  const MAIN = "agent:main:main";
  beforeEach(() => {
    gateway = fixture.gateway();
    stub.requests.length = 0;
    localStorage.clear();
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  async function openChat(history: Array<Record<string, unknown>>, coreBaseUrl = stub.url()) {
    gateway.state.histories[MAIN] = history;
    const probe: ChatProbe = {};
    const view = renderInHost(<ChatHarness endpoint={fixture.endpoint()} probe={probe} />, { bridge: fakeBridge(), coreBaseUrl });
    await clientSettled(probe);
    act(() => {
      // The harness has no sessions list of its own: one came back without this session.
      probe.panel!.getState().sessionsLoaded([]);
      probe.panel!.getState().setActiveAgent("main");
      probe.panel!.getState().setActiveModel("deepseek/deepseek-chat");
    });
    await waitUntil(() => expect(chatState(probe).messages).toHaveLength(history.length));
    return { probe, view };
  }

  const EXCHANGE = [
    { id: "u1", role: "user", content: "帮我写春季茶礼盒的上新文案。" + "长".repeat(800) },
    { id: "a1", role: "assistant", content: "好的，以下是三条文案。" },
  ];

  it("asks the core platform once the first reply is complete, and names the session everywhere", async () => {
    const { probe, view } = await openChat(EXCHANGE);
    const request = await stub.next(1);
    expect(request.path).toBe(TITLE_PATH);
    expect(request.headers.authorization).toBe("Bearer jwt-1");
    expect(request.headers["content-type"]).toBe("application/json");
    expect(request.body).toEqual({
      model: "deepseek/deepseek-chat",
      messages: [
        { role: "system", content: TITLE_PROMPT },
        { role: "user", content: `用户:${EXCHANGE[0].content.slice(0, 800)}…\n\n助手:好的，以下是三条文案。` },
      ],
      max_tokens: 40,
      temperature: 0.3,
      stream: false,
    });
    request.answer(200, completion("《春季茶礼盒上新文案》"));
    expect((await gateway.waitForRequest("sessions.patch")).params).toEqual({ key: MAIN, label: "春季茶礼盒上新文案" });
    expect(probe.panel!.getState().activeConversation?.title).toBe("春季茶礼盒上新文案");
    expect(readSessionTitles()[MAIN]).toBe("春季茶礼盒上新文案");
    view.unmount();
    await gateway.waitForIdle();
  });

  it("gives up the running request when a new message arrives, and does not ask again", async () => {
    const { probe, view } = await openChat(EXCHANGE);
    const request = await stub.next(1);
    act(() => void probe.chat!.ops.addUserMessage("再来一条"));
    await request.aborted;
    request.answer(200, completion("迟到的标题"));
    act(() => void probe.chat!.ops.appendNotice("done"));
    expect(stub.requests).toHaveLength(1);
    expect(readSessionTitles()[MAIN]).toBeUndefined();
    view.unmount();
    await gateway.waitForIdle();
  });

  it.each([
    ["the host gives no core platform base", EXCHANGE, () => ""],
    ["the reply has no text yet", [EXCHANGE[0], { ...EXCHANGE[1], content: " " }], () => stub.url()],
  ])("asks nothing when %s", async (_case, history, coreBaseUrl) => {
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    const { probe, view } = await openChat(history, coreBaseUrl());
    act(() => void probe.chat!.ops.appendNotice("still here"));
    expect(fetchSpy).not.toHaveBeenCalled();
    view.unmount();
    await gateway.waitForIdle();
  });

  it("keeps the name the gateway lists for the main session: in the header, the export, and against both titling rules", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    const downloads: Blob[] = [];
    const { createObjectURL } = URL;
    URL.createObjectURL = (blob: Blob) => (downloads.push(blob), "blob:export");
    URL.revokeObjectURL ??= () => undefined; // jsdom has neither
    onTestFinished(() => void (URL.createObjectURL = createObjectURL));
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    gateway.state.sessions[0].label = "周报助手";
    gateway.state.histories[MAIN] = EXCHANGE;
    localStorage.setItem("openclaw:active-agent", "main");
    localStorage.setItem("openclaw:active-model", "deepseek/deepseek-chat");
    // The sessions list comes back only after the history: the title is not known before.
    gateway.hold("sessions.list");
    const view = renderInHost(<OpenclawPanel endpoint={fixture.endpoint()} />, { bridge: fakeBridge(), coreBaseUrl: stub.url() });
    await gateway.waitForRequest("chat.message-edits.list");
    await gateway.waitForHeld("sessions.list");
    gateway.release("sessions.list");
    await waitUntil(() => expect(screen.getByTestId("picker-session").textContent).toContain("周报助手"));

    const input = screen.getByTestId("composer-input");
    fireEvent.change(input, { target: { value: "本周的订单汇总" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect((await gateway.waitForRequest("chat.send")).params).toMatchObject({ sessionKey: MAIN, message: "本周的订单汇总" });
    await waitUntil(() => expect((input as HTMLTextAreaElement).disabled).toBe(false));
    fireEvent.change(input, { target: { value: "/export" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitUntil(() => expect(downloads).toHaveLength(1));
    expect((await blobText(downloads[0])).split("\n")[0]).toBe("# OpenClaw 会话 周报助手");

    expect(gateway.requests.filter((r) => r.method === "sessions.patch" && "label" in r.params)).toEqual([]);
    expect(fetchSpy.mock.calls.filter(([url]) => String(url).includes(TITLE_PATH))).toEqual([]);
    expect(readSessionTitles()[MAIN]).toBeUndefined();
    view.unmount();
    await gateway.waitForIdle();
  });
});
