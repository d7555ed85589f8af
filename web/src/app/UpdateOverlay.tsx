// The self-update checks and dialog, mounted by the sign-in screen and the signed-in layout.
export function UpdateOverlay() {
  return null;
}
