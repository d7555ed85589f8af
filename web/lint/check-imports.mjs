// The page's import boundaries, beside ESLint (`npm run lint`): modules import downward through
// the page's layers (LAYERS), no import cycle among the page's modules, and no screen reaches
// into another screen's folder (shared parts live in components/, hooks/, controllers/ or lib/).
// Tests are left out: nothing imports them.
//
//   node lint/check-imports.mjs [src]
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const SOURCE = /\.(ts|tsx)$/;
const TEST = /(\.test\.(ts|tsx)$)|(^|\/)test\/|^test-setup\.ts$/;

// The page's layers, lowest first, each by the folders (or files) under src/ that it holds. A
// module imports from its own layer and the layers beneath it, never from one above.
export const LAYERS = [
  ["framework", ["framework/"]],
  ["lib", ["lib/"]],
  ["stores", ["stores/"]],
  ["hooks", ["hooks/"]],
  ["controllers", ["controllers/"]],
  ["components", ["components/"]],
  ["screens", ["screens/"]],
  ["shell", ["app/"]],
  ["entry", ["main.tsx"]],
];

// Imports that run up by design, as [the importing folder, the module imported]: the sign-in
// screens stand outside the layout and show the shell's own window parts.
export const UPWARD_IMPORTS = [
  ["screens/auth/", "app/TitleBar.tsx"],
  ["screens/auth/", "app/Toasts.tsx"],
  ["screens/auth/", "app/UpdateOverlay.tsx"],
];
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

// The layer's index in LAYERS of a path relative to src/ (with "/"), or -1.
function layerOf(path) {
  return LAYERS.findIndex(([, places]) => places.some((p) => (p.endsWith("/") ? path.startsWith(p) : path === p)));
}

// Imports that run up the layers, and modules in no layer, as texts.
export function upwardImports(graph, root) {
  const rel = (file) => relative(root, file).split(sep).join("/");
  const out = [];
  for (const [file, targets] of graph) {
    const from = rel(file);
    const own = layerOf(from);
    if (own < 0) {
      out.push(`${from} lies in no layer of the page (add its folder to LAYERS in lint/check-imports.mjs)`);
      continue;
    }
    for (const target of targets) {
      const to = rel(target);
      const other = layerOf(to);
      const allowed = UPWARD_IMPORTS.some(([folder, module]) => from.startsWith(folder) && to === module);
      if (other < 0) out.push(`${from} imports ${to}, which lies in no layer of the page`);
      else if (other > own && !allowed)
        out.push(`an import runs up the page's layers: ${from} (${LAYERS[own][0]}) -> ${to} (${LAYERS[other][0]})`);
    }
  }
  return out.sort();
}

export function checkImports(root) {
  const graph = importGraph(root);
  const problems = [...upwardImports(graph, root)];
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
