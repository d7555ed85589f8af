// How a launcher command is declared on the page: its name, its arguments in the launcher's
// reading order with their kinds, and the shape of its reply (`shape.ts`), each with the
// TypeScript type it takes or gives. `command` turns a declaration into the typed function the page calls, and keeps
// the declaration on it, where the commands test compares it with the launcher's own table
// (`commands.json`, written from the launcher's declarations).
import { invokeCommand } from "../bridge";
import { type Carried, opt, type RecordShapes, type Reply, type Shape, type Typed } from "./shape";

export { recordOf, reply } from "./shape";

export type ArgKind =
  | "text"
  | "path"
  | "optText"
  | "flag"
  | "u16"
  | "optU16"
  | "optU32"
  | "optI64"
  | "u64"
  | "f32"
  | "textList"
  | "optTextList"
  | "record";

// One argument: its kind, the shape of its value, and what the page passes.
export interface Arg<T> extends Typed<T> {
  kind: ArgKind;
  type: Shape;
  records?: RecordShapes;
}

// The argument kinds. Optional kinds may be left out or sent as null.
export const arg = {
  text: { kind: "text", type: "text" } as Arg<string>,
  path: { kind: "path", type: "text" } as Arg<string>,
  optText: { kind: "optText", type: opt("text") } as Arg<string | null | undefined>,
  flag: { kind: "flag", type: "bool" } as Arg<boolean>,
  u16: { kind: "u16", type: "number" } as Arg<number>,
  optU16: { kind: "optU16", type: opt("number") } as Arg<number | null | undefined>,
  optU32: { kind: "optU32", type: opt("number") } as Arg<number | null | undefined>,
  optI64: { kind: "optI64", type: opt("number") } as Arg<number | null | undefined>,
  u64: { kind: "u64", type: "number" } as Arg<number>,
  f32: { kind: "f32", type: "number" } as Arg<number>,
  textList: { kind: "textList", type: { list: "text" } } as Arg<string[]>,
  optTextList: { kind: "optTextList", type: opt({ list: "text" }) } as Arg<string[] | null | undefined>,
  // A value in a record's (or a named value's) own form.
  record: <T>(type: Reply<unknown>) => ({ kind: "record", type: type.shape, records: type.records }) as Arg<T>,
};

export interface Declaration {
  name: string;
  args: { key: string; kind: ArgKind; type: Shape }[];
  reply: Shape;
  records: RecordShapes;
}

type Args = Record<string, Arg<unknown>>;
type Optional<A extends Args> = { [K in keyof A]: undefined extends Carried<A[K]> ? K : never }[keyof A];
type Values<A extends Args> = { [K in Exclude<keyof A, Optional<A>>]: Carried<A[K]> } & {
  [K in Optional<A>]?: Carried<A[K]>;
};

export type CommandFn<A extends Args, R> = (keyof A extends never ? () => Promise<R> : (args: Values<A>) => Promise<R>) & {
  readonly declaration: Declaration;
};

// The typed function of one launcher command: it invokes the command by name with the arguments
// as given, and resolves with the reply (rejects with the launcher's error text).
export function command<A extends Args, R>(name: string, args: A, answer: Reply<R>): CommandFn<A, R> {
  const call = (values: object = {}) => invokeCommand<R>(name, values);
  const declaration: Declaration = {
    name,
    args: Object.entries(args).map(([key, a]) => ({ key, kind: a.kind, type: a.type })),
    reply: answer.shape,
    records: Object.assign({}, ...Object.values(args).map((a) => a.records ?? {}), answer.records ?? {}),
  };
  return Object.assign(call, { declaration }) as unknown as CommandFn<A, R>;
}
