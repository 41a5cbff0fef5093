// The user's changes to an extension's working copy against what the service stores: a
// table of saves and replies in every order, each ending in what the form shows.

import { describe, expect, it } from "vitest";
import { applyEdits, editsAfterSave, NO_EDITS, withChanges, type Edits } from "../../../../src/features/sites/settings/extensions/copy-edits";

type Values = Record<string, unknown>;

/** A console of one card: the stored values, the edits, and the edits each running save sent. */
class Card {
  edits: Edits = NO_EDITS;
  private readonly saves = new Map<string, Edits>();
  constructor(public stored: Values) {}
  get shown(): Values {
    return applyEdits(this.stored, this.edits);
  }
  type(change: (shown: Values) => Values) {
    const before = this.shown;
    this.edits = withChanges(this.edits, before, change(structuredClone(before)));
  }
  /** Starts a save; returns what it sends. */
  save(name: string): Values {
    this.saves.set(name, this.edits);
    return this.shown;
  }
  /** The save's reply: the service stores `values`. */
  saved(name: string, values: Values) {
    this.stored = values;
    this.edits = editsAfterSave(this.edits, this.saves.get(name)!);
  }
  /** A new list from the service (a reload). */
  listed(values: Values) {
    this.stored = values;
  }
}

const stored = () => ({ settings: { title: "Old", color: "red", tags: ["a"], brand: { logo: "x", motto: "m" } } });
const set = (path: string[], value: unknown) => (shown: Values) => {
  let target = shown as Record<string, unknown>;
  for (const name of path.slice(0, -1)) target = (target[name] ??= {}) as Record<string, unknown>;
  target[path.at(-1)!] = value;
  return shown;
};

describe("a working copy's changes against saves and replies", () => {
  it("keeps what was typed while a save ran, and takes the stored values elsewhere", () => {
    const card = new Card(stored());
    card.type(set(["settings", "title"], "New"));
    const sent = card.save("first");
    card.type(set(["settings", "color"], "blue"));
    // The service stores what was sent, its title trimmed to its own form.
    card.saved("first", { settings: { ...(sent.settings as Values), title: "NEW" } });
    expect(card.shown).toEqual({ settings: { title: "NEW", color: "blue", tags: ["a"], brand: { logo: "x", motto: "m" } } });
  });

  it("keeps a field changed back to the stored value while the save of another value ran", () => {
    const card = new Card(stored());
    card.type(set(["settings", "title"], "New"));
    card.save("first");
    card.type(set(["settings", "title"], "Old"));
    card.saved("first", { settings: { ...stored().settings, title: "New" } });
    expect((card.shown.settings as Values).title).toBe("Old");
    // The next save sends it, and then nothing is left unsaved.
    expect((card.save("second").settings as Values).title).toBe("Old");
    card.saved("second", { settings: { ...stored().settings, title: "Old" } });
    expect(card.edits.size).toBe(0);
  });

  it("keeps a field typed again with the value being saved", () => {
    const card = new Card(stored());
    card.type(set(["settings", "title"], "New"));
    card.save("first");
    card.type(set(["settings", "title"], "Ne"));
    card.type(set(["settings", "title"], "New"));
    card.saved("first", { settings: { ...stored().settings, title: "NEW" } });
    expect((card.shown.settings as Values).title).toBe("New");
  });

  it("keeps every change after a failed save, also when a reload brings other values", () => {
    const card = new Card(stored());
    card.type(set(["settings", "title"], "New"));
    card.save("failing");
    card.listed({ settings: { ...stored().settings, color: "green" } });
    expect(card.shown).toEqual({ settings: { title: "New", color: "green", tags: ["a"], brand: { logo: "x", motto: "m" } } });
  });

  it("two saves in a row, the second started before the first answered: each drops only what it sent", () => {
    const card = new Card(stored());
    card.type(set(["settings", "title"], "T1"));
    card.save("first");
    card.type(set(["settings", "color"], "blue"));
    card.save("second");
    card.type(set(["settings", "tags"], ["a", "b"]));
    card.saved("first", { settings: { ...stored().settings, title: "T1" } });
    expect(card.shown.settings).toMatchObject({ title: "T1", color: "blue", tags: ["a", "b"] });
    card.saved("second", { settings: { ...stored().settings, title: "T1", color: "blue" } });
    expect(card.shown.settings).toMatchObject({ title: "T1", color: "blue", tags: ["a", "b"] });
    expect([...card.edits.values()].map((edit) => edit.path)).toEqual([["settings", "tags"]]);
  });

  it("changes nested properties one by one, lists as a whole, and builds an object where there was none", () => {
    const card = new Card({ settings: { brand: { logo: "x", motto: "m" }, tags: ["a"], group: "" } });
    card.type(set(["settings", "brand", "motto"], "new motto"));
    card.type(set(["settings", "tags"], ["a", "b"]));
    card.type(set(["settings", "group"], { size: 2 }));
    card.listed({ settings: { brand: { logo: "y", motto: "m" }, tags: ["z"], group: "" } });
    expect(card.shown).toEqual({ settings: { brand: { logo: "y", motto: "new motto" }, tags: ["a", "b"], group: { size: 2 } } });
  });

  it("a later change of a whole value replaces the changes inside it", () => {
    const card = new Card(stored());
    card.type(set(["settings", "brand", "motto"], "new motto"));
    card.type(set(["settings", "brand"], "plain"));
    expect([...card.edits.values()]).toEqual([{ path: ["settings", "brand"], value: "plain" }]);
    card.type(set(["settings", "brand"], { motto: "again" }));
    expect(card.shown.settings).toMatchObject({ brand: { motto: "again" } });
  });
});
