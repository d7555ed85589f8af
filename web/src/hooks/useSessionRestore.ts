// Restores a session the launcher keeps when the page starts; `restoring` is true until it ends.
// This first form ends at once: the page starts signed out.
import { useState } from "react";

export function useSessionRestore(): { restoring: boolean } {
  const [restoring] = useState(false);
  return { restoring };
}
