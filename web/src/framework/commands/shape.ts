// The shapes of the values that cross from the launcher, as the launcher's table (`commands.json`)
// writes them, each with the TypeScript type the page reads it as; and the records the page reads
// through interfaces of its own, each field's shape held by the compiler to the interface's key
// (`recordOf`) and by the commands test to the launcher's record.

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
  | { value: string }
  | { oneOf: readonly string[] };

// A record's field: its value's shape, or {omittable: shape} for a key the launcher leaves out
// when it holds nothing.
export type FieldShape = Shape | { omittable: Shape };

// Records by name, each with its fields' shapes: the records the page reads through interfaces of
// its own.
export type RecordShapes = Record<string, Record<string, FieldShape>>;

// What a shape carries as a type only: the value the page passes or receives.
declare const carried: unique symbol;
export interface Typed<T> {
  readonly [carried]: T;
}

// The type a shape stands for.
export type Carried<R> = R extends Typed<infer T> ? T : never;

// A value's shape, the records it names that the page describes, and what the page receives.
export interface Reply<T> extends Typed<T> {
  shape: Shape;
  records?: RecordShapes;
}

// The field of a key the launcher leaves out when it holds nothing: an optional key of the
// interface.
export interface Omittable<T> extends Typed<T | undefined> {
  omittable: Reply<T>;
}

export const opt = (shape: Shape): Shape => ({ optional: shape });

// The shapes of replies, payloads and fields. `T` is the type the page reads the value as: its own
// interface, or `unknown` where a reader checks the shape.
export const reply = {
  none: { shape: "null" } as Reply<null>,
  bool: { shape: "bool" } as Reply<boolean>,
  number: { shape: "number" } as Reply<number>,
  text: { shape: "text" } as Reply<string>,
  // A text the page reads as one of its own values (a reader checks it).
  textAs: <T extends string>() => ({ shape: "text" }) as Reply<T>,
  // One of the texts listed, in the launcher's order.
  oneOf: <const T extends readonly string[]>(...texts: T) => ({ shape: { oneOf: texts } as Shape }) as Reply<T[number]>,
  json: <T = unknown>() => ({ shape: "json" }) as Reply<T>,
  // A record the page reads as `unknown` or through a reader; `recordOf` describes one the page
  // reads through an interface of its own.
  record: <T = unknown>(name: string) => ({ shape: { record: name } }) as Reply<T>,
  value: <T = unknown>(name: string) => ({ shape: { value: name } }) as Reply<T>,
  optional: <T>(inner: Reply<T>) => ({ shape: opt(inner.shape), records: inner.records }) as Reply<T | null>,
  list: <T>(inner: Reply<T>) => ({ shape: { list: inner.shape }, records: inner.records }) as Reply<T[]>,
  map: <T>(inner: Reply<T>) => ({ shape: { map: inner.shape }, records: inner.records }) as Reply<Record<string, T>>,
  // A record's key that the launcher leaves out when it holds nothing.
  omittable: <T>(inner: Reply<T>) => ({ omittable: inner }) as Omittable<T>,
  // The reply read as another type than its shape gives (a reader checks it).
  as: <T>(of: Reply<unknown>) => ({ shape: of.shape, records: of.records }) as Reply<T>,
};

type Field = Reply<unknown> | Omittable<unknown>;

type Equal<A, B> = (<G>() => G extends A ? 1 : 2) extends <G>() => G extends B ? 1 : 2 ? true : false;

type IsOptional<I, K extends keyof I> = Partial<Pick<I, K>> extends Pick<I, K> ? true : false;

// The field that key K of interface I is declared with: an omittable shape of the key's type for
// an optional key, a shape of exactly the key's type otherwise.
type FieldOf<I, K extends keyof I> = IsOptional<I, K> extends true ? Omittable<Exclude<I[K], undefined>> : Reply<I[K]>;

type Checked<I, F> = {
  [K in keyof I]-?: K extends keyof F ? (Equal<F[K], FieldOf<I, K>> extends true ? F[K] : { mustBe: FieldOf<I, K> }) : FieldOf<I, K>;
} & { [K in Exclude<keyof F, keyof I>]: never };

const fieldShape = (field: Field): FieldShape => ("omittable" in field ? { omittable: field.omittable.shape } : field.shape);

// A record the page reads through its interface I, with every key's shape:
//   recordOf<CorruptFile>()("CorruptFile", { path: reply.text, actualHash: reply.optional(reply.text) })
// The compiler refuses a key I lacks, a key of I left out, and a shape that stands for another
// type than the key's (an optional key takes `reply.omittable`); the commands test compares the
// shapes with the launcher's record.
export const recordOf =
  <I>() =>
  <const F extends Record<string, Field>>(name: string, fields: F & Checked<I, F>): Reply<I> => {
    const shapes: Record<string, FieldShape> = {};
    const records: RecordShapes = {};
    for (const [key, field] of Object.entries(fields as Record<string, Field>)) {
      shapes[key] = fieldShape(field);
      Object.assign(records, "omittable" in field ? field.omittable.records : field.records);
    }
    return { shape: { record: name }, records: { ...records, [name]: shapes } } as Reply<I>;
  };
