// The rules of the six one-digit code boxes and the code's countdown.

export const CODE_LENGTH = 6;
export const CODE_LIFETIME_S = 300;

export const emptyCode = (): string[] => Array(CODE_LENGTH).fill("");

// Pasting over the boxes: the pasted text's digits, at most six, fill the boxes from the first;
// the focus goes to the box after the last filled one (at most the sixth). Null when the text
// holds no digit.
export function pasteDigits(text: string): { digits: string[]; focus: number } | null {
  const found = (text.match(/\d/g) ?? []).slice(0, CODE_LENGTH);
  if (found.length === 0) return null;
  const digits = emptyCode();
  found.forEach((d, i) => (digits[i] = d));
  return { digits, focus: Math.min(found.length, CODE_LENGTH - 1) };
}

// What a box keeps of a typed value: its last digit, or nothing.
export function boxValue(typed: string): string {
  const digits = typed.replace(/\D/g, "");
  return digits.slice(-1);
}

// "m:ss".
export function formatCountdown(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}
