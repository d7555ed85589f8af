// Store middleware: a change that leaves every field as it was notifies nobody.
import type { StateCreator } from "zustand";

type SetState<T> = (partial: T | Partial<T> | ((state: T) => T | Partial<T>), replace?: boolean) => void;

export function quiet<T extends object>(creator: StateCreator<T, [], []>): StateCreator<T, [], []> {
  return (set, get, api) => {
    const guarded: SetState<T> = (partial, replace) => {
      const current = get();
      const next = typeof partial === "function" ? (partial as (s: T) => T | Partial<T>)(current) : partial;
      if (!replace) {
        if (next === current) return;
        const changed = Object.keys(next).some(
          (k) => !Object.is((next as Record<string, unknown>)[k], (current as Record<string, unknown>)[k]),
        );
        if (!changed) return;
      }
      (set as SetState<T>)(next, replace);
    };
    api.setState = guarded as typeof api.setState;
    return creator(guarded as typeof set, get, api);
  };
}
