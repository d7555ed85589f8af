// The processes below one process, read from /proc: what the idle and memory benchmarks measure
// (a launcher, its web processes and its network process) without asking the launcher anything.
import { readdirSync, readFileSync } from "node:fs";

export const TICKS_PER_SECOND = 100; // USER_HZ, the unit of /proc/<pid>/stat on Linux

// Every process below `root`: its name, parent, start time and processor ticks (user + system).
export function processTree(root) {
  const all = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue; // ended meanwhile
    }
    // The command name may hold blanks and brackets: the fields start after its last ")".
    const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    all.set(Number(entry), { name, ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), start: fields[19] });
  }
  const tree = new Map();
  const walk = (pid) => {
    for (const [child, info] of all) {
      if (info.ppid === pid && !tree.has(child)) {
        tree.set(child, info);
        walk(child);
      }
    }
  };
  walk(root);
  return tree;
}
