// How a launcher command is declared on the page: its name, its arguments in the launcher's
// reading order with their kinds, and the shape of its reply, each with the TypeScript type it
// takes or gives. `command` turns a declaration into the typed function the page calls, and keeps
// the declaration on it, where the commands test compares it with the launcher's own table
// (`commands.json`, written from the launcher's declarations).
import { invokeCommand } from "../bridge";

// The shape of a value as the launcher's table writes it.
export type Shape =
  | "null"
  | "bool"
  | "number"
  | "text"
  | "json"
  | { optional: Shape }
  | { list: Shape }
  | { map: Shape }
  | { record: string }
  | { value: string };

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

// What a declaration carries as a type only: the value the page passes or receives.
declare const carried: unique symbol;

// The keys of the records a shape names, where the page reads the record through an interface
// of its own.
export type RecordKeys = Record<string, readonly string[]>;

// One argument: its kind, the shape of its value, and what the page passes.
export interface Arg<T> {
  kind: ArgKind;
  type: Shape;
  records?: RecordKeys;
  readonly [carried]: T;
}

// A reply's shape, and what the page receives.
export interface Reply<T> {
  shape: Shape;
  records?: RecordKeys;
  readonly [carried]: T;
}

type Missing<T, K extends readonly PropertyKey[]> = Exclude<keyof T, K[number]>;

// Every key of the interface T, as a list the commands test compares with the launcher's record:
// the compiler refuses a key T lacks and a key of T left out.
export const keysOf =
  <T>() =>
  <const K extends readonly (keyof T & string)[]>(
    ...keys: K & ([Missing<T, K>] extends [never] ? unknown : { missing: Missing<T, K> })
  ): readonly string[] =>
    keys;

const opt = (shape: Shape): Shape => ({ optional: shape });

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

// The reply shapes. `T` is the type the page reads the reply as: its own interface, or `unknown`
// where a reader checks the shape.
export const reply = {
  none: { shape: "null" } as Reply<null>,
  bool: { shape: "bool" } as Reply<boolean>,
  number: { shape: "number" } as Reply<number>,
  text: { shape: "text" } as Reply<string>,
  json: <T = unknown>() => ({ shape: "json" }) as Reply<T>,
  // A record; `keys` (from `keysOf`) where the page reads it through an interface of its own.
  record: <T = unknown>(name: string, keys?: readonly string[]) =>
    ({ shape: { record: name }, records: keys ? { [name]: keys } : undefined }) as Reply<T>,
  value: <T = unknown>(name: string) => ({ shape: { value: name } }) as Reply<T>,
  optional: <T>(inner: Reply<T>) => ({ shape: opt(inner.shape), records: inner.records }) as Reply<T | null>,
  list: <T>(inner: Reply<T>) => ({ shape: { list: inner.shape }, records: inner.records }) as Reply<T[]>,
  map: <T>(inner: Reply<T>) => ({ shape: { map: inner.shape }, records: inner.records }) as Reply<Record<string, T>>,
  // The reply read as another type than its shape gives (a reader checks it).
  as: <T>(of: Reply<unknown>) => ({ shape: of.shape, records: of.records }) as Reply<T>,
};

export interface Declaration {
  name: string;
  args: { key: string; kind: ArgKind; type: Shape }[];
  reply: Shape;
  records: RecordKeys;
}

type Args = Record<string, Arg<unknown>>;
type Optional<A extends Args> = { [K in keyof A]: undefined extends A[K][typeof carried] ? K : never }[keyof A];
type Values<A extends Args> = { [K in Exclude<keyof A, Optional<A>>]: A[K][typeof carried] } & {
  [K in Optional<A>]?: A[K][typeof carried];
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
