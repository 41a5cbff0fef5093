// The storefront's number fields: text fields read with the one rule for numbers
// (decimal-text), so a full-width "５" is 5 and never the browser's own "Enter a number".

import { HeroUIProvider } from "@heroui/react";
import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { NOT_A_NUMBER, NumberInput, StoredNumberInput } from "../../../src/features/sites/components/NumberInput";

const field = () => screen.getByLabelText("数量") as HTMLInputElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const message = () => screen.queryByText(NOT_A_NUMBER);

function TextForm() {
  const [text, setText] = useState("");
  return <NumberInput label="数量" value={text} onValueChange={setText} />;
}

describe("a number field whose text the form keeps", () => {
  it("is a text field, so the browser neither drops what it cannot read nor speaks for it", () => {
    render(<HeroUIProvider><TextForm /></HeroUIProvider>);
    expect(field().type).toBe("text");
    expect(field().inputMode).toBe("decimal");
    type("５");
    expect(field().value).toBe("５");
    expect(field().validationMessage).toBe("");
  });

  it.each([
    ["５", false],
    ["１２．５", false],
    ["７。５", false],
    ["－３", false],
    ["  ", false],
    ["", false],
    ["abc", true],
    ["1e3", true],
    ["１，０００", true],
    ["1.2.3", true],
  ])("typed %j: says it is not a number: %s", (text, says) => {
    render(<HeroUIProvider><TextForm /></HeroUIProvider>);
    type(text);
    expect(message() !== null).toBe(says);
    expect(field().getAttribute("aria-invalid") === "true").toBe(says);
  });

  it("says it in the words it is given", () => {
    render(
      <HeroUIProvider>
        <NumberInput label="数量" value="ten" onValueChange={() => undefined} invalidText="Enter a number." />
      </HeroUIProvider>,
    );
    expect(screen.getByText("Enter a number.")).toBeTruthy();
    expect(message()).toBeNull();
  });
});

function RequiredForm({ initial, disabled = false }: { initial: string; disabled?: boolean }) {
  const [text, setText] = useState(initial);
  return <NumberInput label="数量" mustHoldNumber isDisabled={disabled} value={text} onValueChange={setText} />;
}

describe("a number field that must hold a number", () => {
  it("says nothing while it starts empty, and says so once the user has emptied it", () => {
    render(<HeroUIProvider><RequiredForm initial="" /></HeroUIProvider>);
    expect(message()).toBeNull();
    type("2");
    expect(message()).toBeNull();
    type("");
    expect(message()).not.toBeNull();
    expect(field().getAttribute("aria-invalid")).toBe("true");
  });

  it("says nothing while disabled", () => {
    render(<HeroUIProvider><RequiredForm initial="" disabled /></HeroUIProvider>);
    expect(message()).toBeNull();
  });
});

function StoredForm({ initial, emptyValue, onStored, keepText }: { initial: number; emptyValue?: number | null; onStored: (value: number | null) => void; keepText?: boolean }) {
  const [value, setValue] = useState<number | string | null>(initial);
  return (
    <>
      <StoredNumberInput
        label="数量"
        value={value}
        emptyValue={emptyValue}
        onUnreadable={keepText ? setValue : undefined}
        onNumberChange={(next) => {
          setValue(next);
          onStored(next);
        }}
      />
      <button type="button" onClick={() => setValue(42)}>
        另一条记录
      </button>
    </>
  );
}

describe("a number field for a stored number", () => {
  it("keeps the text as typed and stores each number it reads as", () => {
    const stored = vi.fn();
    render(<HeroUIProvider><StoredForm initial={8} onStored={stored} /></HeroUIProvider>);
    expect(field().value).toBe("8");
    for (const text of ["1", "1.", "1.５", "１２"]) type(text);
    expect(field().value).toBe("１２");
    expect(stored.mock.calls.map(([value]) => value)).toEqual([1, 1, 1.5, 12]);
  });

  it("stores nothing for a text that is no number, says so, and keeps the text", () => {
    const stored = vi.fn();
    render(<HeroUIProvider><StoredForm initial={8} onStored={stored} /></HeroUIProvider>);
    type("8x");
    expect(field().value).toBe("8x");
    expect(message()).not.toBeNull();
    expect(stored).not.toHaveBeenCalled();
  });

  it("hands a text that is no number to a form that keeps it in place of the number", () => {
    const stored = vi.fn();
    render(<HeroUIProvider><StoredForm initial={8} onStored={stored} keepText /></HeroUIProvider>);
    type("１x");
    expect(field().value).toBe("１x");
    expect(message()).not.toBeNull();
    expect(stored).not.toHaveBeenCalled();
    type("１２");
    expect(stored).toHaveBeenLastCalledWith(12);
    expect(message()).toBeNull();
  });

  it.each([
    [null, null],
    [0, 0],
  ])("an emptied field stores %j and stays empty", (emptyValue, expected) => {
    const stored = vi.fn();
    render(<HeroUIProvider><StoredForm initial={8} emptyValue={emptyValue} onStored={stored} /></HeroUIProvider>);
    type("");
    expect(stored).toHaveBeenLastCalledWith(expected);
    expect(field().value).toBe("");
    expect(message()).toBeNull();
  });

  it("shows a stored value that changed otherwise", () => {
    render(<HeroUIProvider><StoredForm initial={8} onStored={() => undefined} /></HeroUIProvider>);
    type("3.");
    fireEvent.click(screen.getByText("另一条记录"));
    expect(field().value).toBe("42");
  });
});
