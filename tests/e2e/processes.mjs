// Looking at processes through /proc, for tests that check what a program left running.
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
