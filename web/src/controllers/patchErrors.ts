// The text a player sees for a failed patch command. A run that ends in a patch error answers
// with the error record's JSON text; the player sees what it means with its detail, the log
// keeps the whole text.
import { playerErrorText } from "../lib/errorText";

export function patchErrorMessage(text: string): string {
  return playerErrorText(text);
}
