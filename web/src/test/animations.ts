// Which elements run an endless CSS animation, by their classes (as the style sheet defines them)
// and by their own style. jsdom runs no animation, so this reads what the web view would run.
import { readFileSync } from "node:fs";

const css = readFileSync(decodeURIComponent(import.meta.url.replace(/^file:\/\//, "").replace(/[^/]*$/, "../theme/index.css")), "utf8").replace(
  /\/\*[\s\S]*?\*\//g,
  "",
);

// The theme's own animation utilities that end (`--animate-fade-in: fadeIn 0.3s ease-out;`).
const finiteUtilities = new Set(
  Array.from(css.matchAll(/--animate-([\w-]+)\s*:([^;]*);/g))
    .filter(([, , value]) => !/infinite/.test(value))
    .map(([, name]) => `animate-${name}`),
);
finiteUtilities.add("animate-none");

// The style sheet's own classes whose rule runs an animation without end.
const endlessClasses = new Set(
  Array.from(css.matchAll(/([^{}]+)\{([^{}]*)\}/g))
    .filter(([, , body]) => /animation(-iteration-count)?\s*:[^;]*infinite/.test(body))
    .flatMap(([, selector]) => Array.from(selector.matchAll(/\.([A-Za-z][\w-]*)/g), (m) => m[1])),
);

// Why `element` animates without end, or null. An animation utility counts unless the theme
// defines it as one that ends (Tailwind's own pulse, spin, ping and bounce are endless).
function endlessBy(element: Element): string | null {
  for (const name of Array.from(element.classList)) {
    if (name.startsWith("animate-") && !finiteUtilities.has(name)) return `class ${name}`;
    if (endlessClasses.has(name)) return `class ${name}`;
  }
  const style = element.getAttribute("style") ?? "";
  if (/animation(-iteration-count)?\s*:[^;]*infinite/i.test(style)) return `style "${style}"`;
  return null;
}

const describe = (element: Element) => {
  const id = element.getAttribute("data-testid");
  return `<${element.tagName.toLowerCase()}${id ? ` data-testid="${id}"` : ""} class="${element.getAttribute("class") ?? ""}">`;
};

// Every element under `root` (itself included) that animates without end, described with the
// reason, apart from the subtrees matched by `except`.
export function endlessAnimations(root: Element, except?: string): string[] {
  return [root, ...Array.from(root.querySelectorAll("*"))]
    .filter((element) => !(except && element.closest(except)))
    .flatMap((element) => {
      const why = endlessBy(element);
      return why ? [`${describe(element)}: ${why}`] : [];
    });
}
