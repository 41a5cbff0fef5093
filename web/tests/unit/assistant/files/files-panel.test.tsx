// The files panel with a fake of the host's file services: root choice, the
// lazy tree with its order and refusals, refresh, folder pick, open and drag.

import { act, createEvent, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { FileServicesProvider } from "../../../../src/features/assistant/files/file-services";
import { joinPath, rootName, shownRoot, treeEntries } from "../../../../src/features/assistant/files/file-tree";
import { FilesPanel } from "../../../../src/features/assistant/files/FilesPanel";
import { fakeFileServices, type FakeFileServices, type FakeTree } from "../../../fakes/host-files/fake-file-services";
import { loadTexts } from "../render-space";

const TREE: FakeTree = {
  home: {
    lee: {
      ".korvex": { runtime: { "user-jwt": null } },
      work: {
        ".git": { HEAD: null },
        A: { deep: { deeper: { "x.md": null } } },
        a: {},
        "b.txt": null,
        secret: { "keys.txt": null },
      },
    },
  },
};

beforeAll(() => loadTexts());
beforeEach(() => {
  localStorage.clear();
  delete window.__korvexHome;
});
afterEach(() => vi.restoreAllMocks());

function renderPanel(services: FakeFileServices) {
  return render(
    <FileServicesProvider services={services}>
      <FilesPanel />
    </FileServicesProvider>,
  );
}

const rows = () => screen.getAllByTestId("file-row").map((r) => r.textContent);
const row = (path: string) => screen.getAllByTestId("file-row").find((r) => r.dataset.path === path)!;

describe("root", () => {
  it("uses the home folder, and shows the host's refusal under the expanded root", async () => {
    const services = fakeFileServices(TREE, { scope: ["/home/lee/.korvex/**"] });
    renderPanel(services);
    expect(await screen.findByText("forbidden path: /home/lee")).toBeTruthy();
    expect(screen.getByTestId("files-root").textContent).toBe("~");
    expect(window.__korvexHome).toBe("/home/lee");
    expect(rows()).toEqual(["lee"]);
  });

  it("falls back to / when the home folder cannot be resolved", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    renderPanel(fakeFileServices(TREE, { home: new Error("no home") }));
    expect(await screen.findByText("forbidden path: /")).toBeTruthy();
    expect(warn).toHaveBeenCalledWith("[FilesPanel] homeDir failed", expect.any(Error));
  });

  it("takes a stored root without resolving the home folder", async () => {
    localStorage.setItem("openclaw.sidebar.filesRoot", "D:/work");
    const services = fakeFileServices(TREE);
    const homeDir = vi.spyOn(services, "homeDir");
    renderPanel(services);
    await screen.findByText("forbidden path: D:/work");
    expect(screen.getByTestId("files-root").textContent).toBe("D:/work");
    expect(homeDir).not.toHaveBeenCalled();
    expect(window.__korvexHome).toBeUndefined();
  });
});

describe("tree", () => {
  it("lists folders first in collation order, hides dot entries, and isolates a refused sibling", async () => {
    const services = fakeFileServices(TREE, { scope: ["/home/lee/work", "/home/lee/work/A", "/home/lee/work/a"] });
    localStorage.setItem("openclaw.sidebar.filesRoot", "/home/lee/work");
    renderPanel(services);
    await screen.findByText("b.txt");
    expect(rows()).toEqual(["work", ...["A", "a"].sort(new Intl.Collator().compare), "secret", "b.txt"]);
    fireEvent.click(row("/home/lee/work/secret"));
    fireEvent.click(row("/home/lee/work/A"));
    expect(await screen.findByText("forbidden path: /home/lee/work/secret")).toBeTruthy();
    await screen.findByText("deep");
    expect(screen.getAllByTestId("file-error")).toHaveLength(1);
    expect(screen.queryByText(".git")).toBeNull();
  });

  it("lists a folder once across collapse and expand, and a refresh shows only the root listed again", async () => {
    const services = fakeFileServices(TREE, { scope: ["/home/lee/work/**"] });
    localStorage.setItem("openclaw.sidebar.filesRoot", "/home/lee/work");
    renderPanel(services);
    fireEvent.click(await screen.findByText("A"));
    fireEvent.click(await screen.findByText("deep"));
    fireEvent.click(await screen.findByText("deeper"));
    await screen.findByText("x.md");
    fireEvent.click(screen.getByText("deeper"));
    fireEvent.click(screen.getByText("deeper"));
    expect(services.listings.filter((p) => p.endsWith("/deeper"))).toHaveLength(1);
    fireEvent.click(screen.getByTestId("files-refresh"));
    await screen.findByText("b.txt");
    expect(screen.queryByText("deep")).toBeNull();
    expect(services.listings.filter((p) => p === "/home/lee/work")).toHaveLength(2);
  });

  it("refuses to open a file and only logs it; drags the path with its uri", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const services = fakeFileServices(TREE, { scope: ["/home/lee/work"] });
    localStorage.setItem("openclaw.sidebar.filesRoot", "/home/lee/work");
    renderPanel(services);
    fireEvent.doubleClick(await screen.findByText("b.txt"));
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("[FileTreeNode] open failed", "/home/lee/work/b.txt", expect.any(Error)));
    expect(rows()).toHaveLength(5);
    const drag = createEvent.dragStart(row("/home/lee/work/b.txt"), { dataTransfer: {} });
    fireEvent(row("/home/lee/work/b.txt"), drag);
    const data = (drag as DragEvent).dataTransfer!;
    expect(["text/plain", "text", "text/uri-list"].map((type) => data.getData(type))).toEqual(["/home/lee/work/b.txt", "/home/lee/work/b.txt", "file:///home/lee/work/b.txt"]);
    expect(data.effectAllowed).toBe("copy");
    expect(row("/home/lee/work/A").style.paddingLeft).toBe("16px");
  });

  it("picks a folder (stored), ignores a cancelled dialog and logs a failed one", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const services = fakeFileServices(TREE, { scope: ["/home/lee/work/**"], dialogAnswer: null });
    renderPanel(services);
    await screen.findByText("forbidden path: /home/lee");
    await act(async () => fireEvent.click(screen.getByTestId("files-open-folder")));
    expect(localStorage.getItem("openclaw.sidebar.filesRoot")).toBeNull();
    services.dialogAnswer = new Error("dialog busy");
    await act(async () => fireEvent.click(screen.getByTestId("files-open-folder")));
    expect(warn).toHaveBeenCalledWith("[FilesPanel] open dialog failed", expect.any(Error));
    services.dialogAnswer = "/home/lee/work";
    await act(async () => fireEvent.click(screen.getByTestId("files-open-folder")));
    await screen.findByText("b.txt");
    expect(localStorage.getItem("openclaw.sidebar.filesRoot")).toBe("/home/lee/work");
    expect(screen.getByTestId("files-root").textContent).toBe("~/work");
    expect(within(screen.getByRole("tree")).getAllByRole("treeitem")[0].getAttribute("aria-expanded")).toBe("true");
  });
});

describe("paths", () => {
  it.each([
    ["/home/lee/work/", "work"],
    ["C:\\Users\\lee", "C:\\Users\\lee"],
    ["/", ""],
    ["D:/work", "work"],
  ])("root %j is named %j", (root, name) => {
    expect(rootName(root)).toBe(name);
  });

  it("joins with one slash, abbreviates the home folder, and orders entries", () => {
    expect(joinPath("C:\\Users\\lee", "notes")).toBe("C:\\Users\\lee/notes");
    expect(joinPath("/", "etc")).toBe("/etc");
    expect(shownRoot("/home/lee/work", "/home/lee")).toBe("~/work");
    expect(shownRoot("/srv/x", "/home/lee")).toBe("/srv/x");
    expect(shownRoot("/srv/x", undefined)).toBe("/srv/x");
    const order = treeEntries("/w", [
      { name: "b.txt", isDirectory: false },
      { name: ".git", isDirectory: true },
      { name: "a", isDirectory: true },
      { name: "A", isDirectory: true },
    ]).map((e) => e.name);
    expect(order.slice(2)).toEqual(["b.txt"]);
    expect(order.slice(0, 2).sort()).toEqual(["A", "a"]);
  });
});
