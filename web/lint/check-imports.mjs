// The page's import boundaries, beside ESLint (`npm run lint`): no import cycle among the page's
// modules, and no screen reaches into another screen's folder (shared parts live in components/,
// hooks/, controllers/ or lib/). Tests are left out: nothing imports them.
//
//   node lint/check-imports.mjs [src]
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const SOURCE = /\.(ts|tsx)$/;
const TEST = /(\.test\.(ts|tsx)$)|(^|\/)test\//;
const IMPORT = /(?:^|[;\s])(?:import|export)\s+(?:type\s+)?(?:[^'";]*?\sfrom\s+)?["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)/g;

function walk(folder) {
  const out = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) out.push(...walk(path));
    else if (SOURCE.test(name)) out.push(path);
  }
  return out;
}

function resolveImport(from, specifier) {
  if (!specifier.startsWith(".")) return null;
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")])
    if (SOURCE.test(candidate) && existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  return null;
}

// The module graph of the folder's non-test sources: file -> files it imports.
export function importGraph(root) {
  const graph = new Map();
  const files = walk(root).filter((f) => !TEST.test(relative(root, f).split(sep).join("/")));
  for (const file of files) {
    const text = readFileSync(file, "utf8").replace(/\/\*[\s\S]*?\*\/|\/\/[^\n]*/g, "");
    const targets = new Set();
    for (const match of text.matchAll(IMPORT)) {
      const target = resolveImport(file, match[1] ?? match[2]);
      if (target) targets.add(target);
    }
    graph.set(file, [...targets]);
  }
  return graph;
}

// Every cycle, each once, as the list of its files (relative to root) in import order.
export function findCycles(graph, root) {
  const cycles = [];
  const seen = new Set();
  const state = new Map(); // file -> "open" | "done"
  const stack = [];
  const visit = (file) => {
    state.set(file, "open");
    stack.push(file);
    for (const next of graph.get(file) ?? []) {
      if (!graph.has(next)) continue;
      if (state.get(next) === "open") {
        const cycle = stack.slice(stack.indexOf(next)).map((f) => relative(root, f).split(sep).join("/"));
        const key = [...cycle].sort().join("|");
        if (!seen.has(key)) {
          seen.add(key);
          cycles.push(cycle);
        }
      } else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(file, "done");
  };
  for (const file of [...graph.keys()].sort()) if (!state.has(file)) visit(file);
  return cycles;
}

// Imports from one screen's folder into another's, as "from -> to".
export function crossScreenImports(graph, root) {
  const screenOf = (file) => {
    const parts = relative(root, file).split(sep);
    return parts[0] === "screens" && parts.length > 2 ? parts[1] : null;
  };
  const out = [];
  for (const [file, targets] of graph) {
    const screen = screenOf(file);
    if (!screen) continue;
    for (const target of targets) {
      const other = screenOf(target);
      if (other && other !== screen)
        out.push(`${relative(root, file).split(sep).join("/")} -> ${relative(root, target).split(sep).join("/")}`);
    }
  }
  return out.sort();
}

export function checkImports(root) {
  const graph = importGraph(root);
  const problems = [];
  for (const cycle of findCycles(graph, root)) problems.push(`import cycle: ${[...cycle, cycle[0]].join(" -> ")}`);
  for (const edge of crossScreenImports(graph, root))
    problems.push(`a screen imports another screen's part (move it to components/): ${edge}`);
  return problems;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = resolve(process.argv[2] ?? "src");
  const problems = checkImports(root);
  for (const p of problems) console.error(p);
  process.exit(problems.length === 0 ? 0 : 1);
}
