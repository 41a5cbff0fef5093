import { expect, it } from "vitest";
import {
  addPendingTicket,
  core,
  emitHostEvent,
  newAppContext,
  openApp,
  sawLoginPage,
  usePageBrowser,
  waitInPage,
  watchForLoginPage,
} from "./harness";

const browser = usePageBrowser();

const handoffs = async () => (await core.log("/api/v1/auth/launcher-handoff")).map((r) => (r.body as { ticket: string }).ticket);

it("opens the application from a pending ticket without showing the login page", async () => {
  await core.config({ tickets: { T1: "u-alice" } });
  const context = await newAppContext(browser(), { pendingTickets: ["T1"] });
  await watchForLoginPage(context);
  const { page } = await openApp(browser(), { context });
  await page.getByTestId("page-dashboard").waitFor();
  expect(await sawLoginPage(page)).toBe(false);
  expect(await handoffs()).toEqual(["T1"]);
  await context.close();
});

it("exchanges a ticket once when it arrives as two events and in the pending list", async () => {
  await core.config({ tickets: { T2: "u-alice" } });
  const { page, context } = await openApp(browser());
  await page.getByTestId("login-submit").waitFor();
  await addPendingTicket(page, "T2");
  await emitHostEvent(page, "launcher-handoff", "T2");
  await emitHostEvent(page, "launcher-handoff", "T2");
  await page.getByTestId("page-dashboard").waitFor();
  expect(await handoffs()).toEqual(["T2"]);
  await context.close();
});

it("takes a ticket left in the pending list when the host reports that the window gained focus", async () => {
  await core.config({ tickets: { T4: "u-alice" } });
  const { page, context } = await openApp(browser());
  await page.getByTestId("login-submit").waitFor();
  await addPendingTicket(page, "T4");
  await emitHostEvent(page, "window-focus-changed", false);
  await waitInPage(page, 50);
  expect(await handoffs()).toEqual([]);
  await emitHostEvent(page, "window-focus-changed", true);
  await page.getByTestId("page-dashboard").waitFor();
  expect(await handoffs()).toEqual(["T4"]);
  await context.close();
});

it("goes on to the second pending ticket after the first fails", async () => {
  await core.config({ tickets: { GOOD: "u-alice" } });
  const { page, context } = await openApp(browser(), { pendingTickets: ["BAD", "GOOD"] });
  await page.getByTestId("page-dashboard").waitFor();
  expect(await handoffs()).toEqual(["BAD", "GOOD"]);
  await context.close();
});

it("lands on the dashboard when a hand-off arrives on the login address", async () => {
  await core.config({ tickets: { T3: "u-alice" } });
  const { page, context } = await openApp(browser(), { path: "/login" });
  await page.getByTestId("login-submit").waitFor();
  await emitHostEvent(page, "launcher-handoff", "T3");
  await page.getByTestId("page-dashboard").waitFor();
  expect(new URL(page.url()).pathname).toBe("/");
  await context.close();
});

it("works as a plain browser page without the host", async () => {
  const { page, context } = await openApp(browser(), { noHost: true });
  await page.getByTestId("login-submit").waitFor();
  expect(await handoffs()).toEqual([]);
  await context.close();
});
