// The page's state lives in Zustand stores: a module-level `let` or `var` outside the allow-list
// below is refused (rule "module-state/no-module-let", enabled by lint/eslint.config.js).
import { relative, sep } from "node:path";

// The module-level variables allowed, by file (relative to web/) and name, each with its reason:
// none holds anything a screen shows or that a store's reset should clear.
export const ALLOWED_MODULE_VARIABLES = {
  "src/stores/authStore.ts": {
    inflight: "the token refresh under way, which every request meeting a 401 meanwhile awaits",
    persistChain: "the queue that writes refreshed tokens to the launcher one after another",
  },
  "src/lib/api/session.ts": {
    current: "the way to the tokens that the auth store hands the API client once it is made",
  },
  "src/components/decorationTicks.ts": {
    timer: "the decorations' one clock",
    stopFollowing: "the clock's visibility subscription, held while some task is on it",
  },
  "src/components/BackgroundLayer.tsx": {
    videoUrl: "the background video's blob address, fetched once for the page's life",
  },
};

// The names a declaration binds, patterns included.
function boundNames(pattern) {
  switch (pattern.type) {
    case "Identifier":
      return [pattern.name];
    case "ObjectPattern":
      return pattern.properties.flatMap((p) => boundNames(p.type === "RestElement" ? p.argument : p.value));
    case "ArrayPattern":
      return pattern.elements.filter(Boolean).flatMap(boundNames);
    case "AssignmentPattern":
      return boundNames(pattern.left);
    case "RestElement":
      return boundNames(pattern.argument);
    default:
      return [];
  }
}

const noModuleLet = {
  meta: {
    type: "problem",
    docs: { description: "State of the page lives in stores, not in module-level variables" },
    schema: [{ type: "object", properties: { allow: { type: "object" } }, additionalProperties: false }],
    messages: {
      moduleLet:
        "module-level `{{kind}} {{name}}` keeps state outside the stores: put it in a Zustand store (stores/, or a store private to this module); a timer, cache or promise in flight that no screen shows may be added with its reason to ALLOWED_MODULE_VARIABLES in lint/module-state.mjs",
    },
  },
  create(context) {
    const allow = context.options[0]?.allow ?? {};
    const file = relative(context.cwd, context.filename).split(sep).join("/");
    const allowed = allow[file] ?? {};
    const check = (declaration) => {
      if (declaration?.type !== "VariableDeclaration" || declaration.kind === "const") return;
      for (const declarator of declaration.declarations)
        for (const name of boundNames(declarator.id))
          if (!Object.hasOwn(allowed, name))
            context.report({ node: declarator, messageId: "moduleLet", data: { kind: declaration.kind, name } });
    };
    return {
      Program(program) {
        for (const statement of program.body)
          check(statement.type === "ExportNamedDeclaration" ? statement.declaration : statement);
      },
    };
  },
};

export default { rules: { "no-module-let": noModuleLet } };
