// A freshly loaded page for the next test: the page keeps what lives as long as it does in
// Zustand stores (the controllers', the logger's, the visibility tracker's and the caches' too),
// so putting every store back to its initial state (test/stores.ts) is the whole reset.
import { resetStores } from "./stores";

export function resetPage(): void {
  resetStores();
}
