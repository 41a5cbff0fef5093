import { describe, expect, it } from "vitest";
import { AVATAR_SEEDS, presetUrls } from "../../src/components/shell/AvatarPicker";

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
