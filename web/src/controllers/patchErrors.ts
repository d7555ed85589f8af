// The text a player sees for a failed patch command. A run that ends in a patch error answers
// with the error record's JSON text; the player sees its message, the log keeps the whole text.

export function patchErrorMessage(text: string): string {
  const t = text.trim();
  if (!t.startsWith("{")) return text;
  try {
    const record: unknown = JSON.parse(t);
    if (typeof record === "object" && record !== null && !Array.isArray(record)) {
      const { code, message } = record as { code?: unknown; message?: unknown };
      if (typeof code === "string" && typeof message === "string" && message !== "") return message;
    }
  } catch {
    // Not a patch error record: shown as it stands.
  }
  return text;
}
