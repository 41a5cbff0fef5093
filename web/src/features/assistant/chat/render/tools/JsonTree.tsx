// A JSON value as a tree: keys and texts in quotes, numbers, booleans and null
// each in their colour; lists and objects fold, open down to the root's children.

import { useState } from "react";

const OPEN_DEPTH = 1;

function Scalar({ value }: { value: unknown }) {
  if (typeof value === "string") return <span className="text-success-600">"{value}"</span>;
  if (typeof value === "number") return <span className="text-primary-600">{String(value)}</span>;
  if (typeof value === "boolean") return <span className="text-secondary-600">{String(value)}</span>;
  if (value === null) return <span className="text-default-400">null</span>;
  return <span>{String(value)}</span>;
}

function Node({ name, value, depth }: { name?: string; value: unknown; depth: number }) {
  const [open, setOpen] = useState(depth <= OPEN_DEPTH);
  const label = name !== undefined ? <span className="text-warning-700">"{name}"</span> : null;
  if (value === null || typeof value !== "object") {
    return (
      <div className="pl-4">
        {label}
        {label && ": "}
        <Scalar value={value} />
      </div>
    );
  }
  const entries: Array<[string | undefined, unknown]> = Array.isArray(value) ? value.map((v) => [undefined, v]) : Object.entries(value);
  const size = Array.isArray(value) ? `[${entries.length}]` : `{${entries.length}}`;
  return (
    <div className={depth === 0 ? "" : "pl-4"}>
      <button type="button" className="text-left hover:underline" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="inline-block w-3 text-default-400">{open ? "▾" : "▸"}</span>
        {label}
        {label && ": "}
        <span className="text-default-500">{size}</span>
      </button>
      {open && entries.map(([key, child], i) => <Node key={key ?? i} name={key} value={child} depth={depth + 1} />)}
    </div>
  );
}

export function JsonTree({ value }: { value: unknown }) {
  return (
    <div className="overflow-x-auto font-mono text-xs leading-5" data-testid="json-tree">
      <Node value={value} depth={0} />
    </div>
  );
}
