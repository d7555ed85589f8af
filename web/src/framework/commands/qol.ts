// The quality-of-life INI beside the client, and its schema.
import { invokeCommand } from "../bridge";

export type QolValue = boolean | number | string;

// Answers whether the file was created.
export const seedQolDefaults = (args: { installPath: string }) => invokeCommand<boolean>("seed_qol_defaults", args);
export const readQolIni = (args: { installPath: string }) => invokeCommand<Record<string, QolValue> | null>("read_qol_ini", args);
export const writeQolIni = (args: { installPath: string; key: string; value: QolValue }) => invokeCommand<null>("write_qol_ini", args);
// The schema as the launcher answers it (the reader checks its shape).
export const getQolSchema = () => invokeCommand<unknown>("get_qol_schema");
