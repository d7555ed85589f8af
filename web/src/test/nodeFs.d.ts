// The one Node file call that page tests use (the page's type set carries no Node types; tests
// run in Node).
declare module "node:fs" {
  export function readFileSync(path: string, encoding: "utf8"): string;
}
