// @vitest-environment jsdom
// The assistant's settings form never saves a number other than the one typed: a text the saved
// number would not hold ("1e-400" would be 0, "12345678901234567891" 12345678901234567000) is
// refused under the field and in the failure line, and nothing is sent.

import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { NOT_EXACT_NUMBER, numberFieldRefusal } from "../../../../src/features/assistant/config/config-rules";
import { useTabsFixture } from "../tabs-support";

const fixture = useTabsFixture();
const sets = () => (fixture.gateway().state.config as { sets: unknown[] } | undefined)?.sets ?? [];

describe("settings number field: a number not kept as typed", () => {
  it.each([
    ["1e-400"],
    ["12345678901234567891"],
    ["0.1000000000000000000000001"],
  ])("typed %j: refused under the field, nothing sent", async (typed) => {
    const view = await fixture.openTab("设置");
    await screen.findByTestId("config-form");
    const field = () => screen.getByRole("spinbutton", { name: "maxConcurrentRuns" }) as HTMLInputElement;
    fireEvent.change(field(), { target: { value: typed } });
    fireEvent.click(screen.getByRole("button", { name: /保存/ }));
    await waitFor(() => expect(screen.getByTestId("config-error").textContent).toBe(numberFieldRefusal("maxConcurrentRuns", NOT_EXACT_NUMBER)));
    expect(screen.getByText(NOT_EXACT_NUMBER)).toBeTruthy();
    expect(sets()).toEqual([]);
    await view.close();
  });
});
