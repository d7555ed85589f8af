// Every Zustand store the page makes, with its initial state: the test set-up stands this module's
// `create` in for Zustand's (src/test-setup.ts), so a store is known here the moment its module
// makes it and `resetStores` puts all of them back without a list to keep.
import type { create as zustandCreate, StateCreator } from "zustand";

type Create = typeof zustandCreate;

const resets = new Set<() => void>();

// Zustand's `create`, recording each store it makes.
export function recordingCreate(actual: Create): Create {
  const make = (creator: StateCreator<unknown, [], []>) => {
    const store = actual(creator);
    const initial = store.getInitialState();
    resets.add(() => store.setState(initial, true));
    return store;
  };
  return ((creator?: StateCreator<unknown, [], []>) => (creator ? make(creator) : make)) as Create;
}

// Every store back to the state it was made with.
export function resetStores(): void {
  for (const reset of resets) reset();
}
