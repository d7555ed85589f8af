// Brings a panel into view when it appears, so a result below the fold is not missed.
import { useEffect, useRef } from "react";

export function useScrollIntoView<T extends HTMLElement>(key: unknown) {
  const ref = useRef<T>(null);
  useEffect(() => {
    ref.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [key]);
  return ref;
}
