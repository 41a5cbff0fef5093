import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AVATAR_SEEDS, AvatarPicker, presetUrls, type AvatarPickerMemory } from "../../../src/components/shell/AvatarPicker";

afterEach(() => vi.restoreAllMocks());

describe("avatar presets", () => {
  it.each([
    ["people", 0, "https://img.test/9.x/notionists/png?seed=Sara&backgroundColor=ecfccb,d1fae5,e0e7ff,fae8ff,fee2e2,dbeafe,fef3c7"],
    ["people", 29, "https://img.test/9.x/notionists/png?seed=Wren&backgroundColor=ecfccb,d1fae5,e0e7ff,fae8ff,fee2e2,dbeafe,fef3c7"],
    ["abstract", 0, "https://img.test/9.x/shapes/png?seed=Sara"],
    ["abstract", 1, "https://img.test/9.x/glass/png?seed=Alex"],
    ["abstract", 4, "https://img.test/9.x/shapes/png?seed=Kenji"],
  ] as const)("%s preset %i is %s", (style, index, url) => {
    const urls = presetUrls("https://img.test/", style);
    expect(urls).toHaveLength(30);
    expect(urls[index]).toBe(url);
  });

  it("offers the thirty seeds in order", () => {
    expect(AVATAR_SEEDS.join(" ")).toBe(
      "Sara Alex Mia Leo Kenji Yui Tom Ana Bob Cara Dan Eve Finn Gigi Hana Ian Joy Kai Luna Max Nora Omar Pia Quin Rin Sky Tara Uma Vik Wren",
    );
  });
});

describe("avatar upload", () => {
  function renderUploadTab(upload: (blob: Blob) => Promise<string>) {
    const memory: AvatarPickerMemory = { tab: "upload", style: "people", preset: null, file: null };
    const onClose = vi.fn();
    const onSaved = vi.fn();
    render(
      <AvatarPicker
        open
        onClose={onClose}
        api={{ getMe: async () => ({}), savePreset: async (u) => u, upload }}
        current={null}
        name="Alice"
        serviceBase="https://img.test"
        memory={memory}
        onSaved={onSaved}
      />,
    );
    return { onClose, onSaved };
  }
  const choose = (size: number) =>
    fireEvent.change(screen.getByTestId("avatar-file"), { target: { files: [new File([new Uint8Array(size)], "a.png", { type: "image/png" })] } });
  const save = () => screen.getByRole("button", { name: "保存" });

  it("opens the file chooser once from the drop area", () => {
    const click = vi.spyOn(HTMLInputElement.prototype, "click");
    renderUploadTab(async () => "");
    fireEvent.click(screen.getByText("点击选择图片 · JPG/PNG ≤2MB"));
    expect(click).toHaveBeenCalledTimes(1);
  });

  it("ignores a file over 2 MiB and keeps the dialog open when saving fails", async () => {
    const upload = vi.fn(async () => {
      throw new Error("refused");
    });
    const { onClose, onSaved } = renderUploadTab(upload);
    choose(2 * 1024 * 1024 + 1);
    expect(save().hasAttribute("disabled")).toBe(true);
    choose(2 * 1024 * 1024);
    expect(save().hasAttribute("disabled")).toBe(false);
    await act(async () => fireEvent.click(save()));
    expect(upload).toHaveBeenCalledTimes(1);
    expect(onSaved).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(save().hasAttribute("disabled")).toBe(false);
  });
});
