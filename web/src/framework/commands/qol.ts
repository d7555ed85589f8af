// The quality-of-life INI beside the client, and its schema.
import { arg, command, reply } from "./declare";

export type QolValue = boolean | number | string;

// Answers whether the file was created.
export const seedQolDefaults = command("seed_qol_defaults", { installPath: arg.path }, reply.bool);
const qolValue = reply.value<QolValue>("QolValue");
export const readQolIni = command(
  "read_qol_ini",
  { installPath: arg.path },
  reply.as<Record<string, QolValue> | null>(reply.map(qolValue)),
);
export const writeQolIni = command(
  "write_qol_ini",
  { installPath: arg.path, key: arg.text, value: arg.record<QolValue>(qolValue) },
  reply.none,
);
// The schema as the launcher answers it (the reader checks its shape).
export const getQolSchema = command("get_qol_schema", {}, reply.json());
