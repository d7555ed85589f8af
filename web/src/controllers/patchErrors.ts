// The text a player sees for a failed patch command. A run that ends in a patch error answers
// with the error record's JSON text; the player sees its message, the log keeps the whole text.
import { readPatchError } from "../lib/errorText";

export function patchErrorMessage(text: string): string {
  return readPatchError(text)?.message ?? text;
}
