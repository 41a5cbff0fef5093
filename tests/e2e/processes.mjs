// Looking at processes through /proc, for tests that check what a program left running.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";

function statOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const close = stat.lastIndexOf(")");
  const fields = stat.slice(close + 2).split(" ");
  return { name: stat.slice(stat.indexOf("(") + 1, close), state: fields[0], ppid: Number(fields[1]) };
}

/** Whether the process runs (a zombie counts as gone). */
export function processAlive(pid) {
  try {
    const { state } = statOf(pid);
    return state !== "Z" && state !== "X";
  } catch {
    return false;
  }
}

/** Whether the process is still there and stopped (SIGSTOP: state T). */
export function processStopped(pid) {
  try {
    return statOf(pid).state === "T";
  } catch {
    return false;
  }
}

/** Waits until `done()` holds, at most `seconds` (so a broken test does not hang), else fails with `failure`. */
export async function waitForCondition(done, failure, seconds = 120) {
  for (let i = 0; i < seconds * 20 && !done(); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(done(), failure);
}

/** The pids of the processes whose parent is `pid`. */
export function childrenOf(pid) {
  return childrenWhere(pid, () => true);
}

/** The pids of the processes whose parent is `pid` and whose name is `name`. */
export function childrenNamed(pid, name) {
  return childrenWhere(pid, (stat) => stat.name === name);
}

function childrenWhere(pid, wanted) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = statOf(entry);
      if (stat.ppid === pid && wanted(stat)) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}
