import { afterEach, describe, expect, it } from "vitest";
import {
  forgetUnsavedBlocks,
  keepUnsavedBlocks,
  settleUnsavedBlocks,
  unsavedBlocks,
} from "../../../../src/features/sites/content/editor/unsaved-blocks";

const A = { user: "user-a:ent-1", siteId: "site_1" };
const BLOCKS = [{ id: "b1", blockType: "hero", heading: "春季" }];

afterEach(() => sessionStorage.clear());

describe("unsaved blocks", () => {
  // Kept for one user, in one enterprise, site and page: nobody else reads them.
  it.each([
    ["the same user, site and page", A, "page_1", BLOCKS],
    ["another user", { user: "user-b:ent-1", siteId: "site_1" }, "page_1", null],
    ["the same user in another enterprise", { user: "user-a:ent-2", siteId: "site_1" }, "page_1", null],
    ["the same user in another site", { user: "user-a:ent-1", siteId: "site_2" }, "page_1", null],
    ["another page", A, "page_2", null],
    ["nobody signed in", null, "page_1", null],
  ])("are read back by %s: %j", (_, owner, pageId, expected) => {
    keepUnsavedBlocks(A, "page_1", BLOCKS);
    expect(unsavedBlocks(owner, pageId)).toEqual(expected);
  });

  it("are kept for nobody when nobody is signed in", () => {
    keepUnsavedBlocks(null, "page_1", BLOCKS);
    expect(sessionStorage.length).toBe(0);
  });

  it("go once saved, or all at once on sign-out, and nothing else goes with them", () => {
    sessionStorage.setItem("openclaw:pinned:s1", "[]");
    keepUnsavedBlocks(A, "page_1", BLOCKS);
    keepUnsavedBlocks(A, "page_2", BLOCKS);
    settleUnsavedBlocks(A, "page_1", [{ id: "other" }]);
    expect(unsavedBlocks(A, "page_1")).toEqual(BLOCKS);
    settleUnsavedBlocks(A, "page_1", BLOCKS);
    expect(unsavedBlocks(A, "page_1")).toBeNull();
    forgetUnsavedBlocks();
    expect(unsavedBlocks(A, "page_2")).toBeNull();
    expect(sessionStorage.getItem("openclaw:pinned:s1")).toBe("[]");
  });
});
