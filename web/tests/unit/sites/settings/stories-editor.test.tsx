import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { consoleLabels } from "../../../../src/features/sites/settings/extensions/console-labels";
import type { ConsoleResource } from "../../../../src/features/sites/settings/extensions/extension-entry";
import { StoriesEditor } from "../../../../src/features/sites/settings/stories/StoriesEditor";
import { useActiveSiteStore } from "../../../../src/features/sites/stores/active-site-store";
import { siteFixture } from "../../../fakes/site/fixtures";
import type { Json } from "../../../fakes/site/state";
import { useFakeSite } from "../../support/fake-site";
import { renderSites } from "../../support/render-sites";

const site = useFakeSite();
const labels = consoleLabels("zh-CN");
const resource: ConsoleResource = { type: "payloadCollection", key: "stories", ref: "story", label: "故事", labelI18n: null, description: "", descriptionI18n: null, status: "" };

/** The editor with a button that switches its content language, as the console's language tabs do. */
function Editor() {
  const [locale, setLocale] = useState("zh-CN");
  return (
    <>
      <button type="button" onClick={() => setLocale("en")}>
        to-en
      </button>
      <StoriesEditor resource={resource} contentLocale={locale} uiLanguage="zh-CN" labels={labels} />
    </>
  );
}

function open(moreStories: Json[] = []) {
  site.seed({
    sites: [siteFixture(1)],
    stories: [
      { id: "st_1", site_id: "site_1", locale: "zh-CN", title: "铜沼的清晨", slug: "dawn", status: "draft" },
      { id: "st_2", site_id: "site_1", locale: "en", title: "Copperfen Dawn", slug: "dawn-en", status: "draft" },
      ...moreStories,
    ],
  });
  useActiveSiteStore.getState().enterSite("site_1", siteFixture(1) as never);
  renderSites(<Editor />);
}
const inputOf = (el: HTMLElement) => (el.matches("input") ? el : el.querySelector("input")!) as HTMLInputElement;
const storyLoads = () => site.log.filter((r) => r.method === "GET" && r.path === "/api/admin/stories").map((r) => r.query);

describe("stories editor", () => {
  it("shows a failed load as the failure with a way to load again, never as no stories", async () => {
    site.fail({ method: "GET", path: "/api/admin/stories", status: 503, body: { error: "内容服务维护中" }, times: 1 });
    open();
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("内容服务维护中");
    expect(screen.queryByText(labels.storyEmpty)).toBeNull();
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByText("铜沼的清晨");
    expect(screen.queryByTestId("load-failure")).toBeNull();
  });

  it("shows each story's status as the service gives it, draft for one without a status, also after publishing", async () => {
    open([{ id: "st_3", site_id: "site_1", locale: "zh-CN", title: "雾里的灯", slug: "lamp", status: "scheduled" }, { id: "st_4", site_id: "site_1", locale: "zh-CN", title: "无状态", slug: "none" }]);
    await screen.findByText("雾里的灯");
    const statuses = () => screen.getAllByTestId("story-status").map((chip) => chip.textContent);
    expect(statuses()).toEqual(["draft", "scheduled", "draft"]);
    fireEvent.click(screen.getByRole("button", { name: labels.publishStory }));
    await waitFor(() => expect(statuses()).toEqual(["published", "scheduled", "draft"]));
  });

  it("loads each content language once, shows only that language's stories and keeps a save's reply in the list", async () => {
    open();
    await screen.findByText("铜沼的清晨");
    expect(storyLoads()).toEqual(["?site_id=site_1&locale=zh-CN"]);
    fireEvent.change(inputOf(screen.getByTestId("story-field-title")), { target: { value: "铜沼的黄昏" } });
    fireEvent.click(screen.getByRole("button", { name: labels.saveStory }));
    await waitFor(() => expect(within(screen.getByTestId("story-item")).getByText("铜沼的黄昏")).toBeTruthy());
    fireEvent.click(screen.getByText("to-en"));
    await screen.findByText("Copperfen Dawn");
    expect(screen.queryByText("铜沼的黄昏")).toBeNull();
    expect(storyLoads()).toEqual(["?site_id=site_1&locale=zh-CN", "?site_id=site_1&locale=en"]);
  });
});
