// The installation of the selected channel, and what the install-state check last found of it.
// Every part of the page reads it through `useInstallStore`, which cannot write it; only the
// install controller (`controllers/installController.ts`) writes it, through `writeInstallStore`
// (the linter holds every other module to that).
import { create } from "zustand";
import { quiet } from "./quiet";

// What the install-state check found (it starts at "not-installed" before its first answer).
export type InstallState = "not-installed" | "installed-current" | "installed-outdated" | "installed-unknown";

export interface InstalledManifestInfo {
  version: string;
  buildId: string;
  manifestHash: string;
  // The installation's size in bytes, when known.
  totalSize?: number;
}

export interface InstallStoreState {
  installPath: string | null;
  installedManifest: InstalledManifestInfo | null;
  installState: InstallState;
  // The channel's version on the update server, as the last check read it.
  remoteVersion: string | null;
  // An explicit install-state check is under way.
  checkLoading: boolean;
  // The channel and folder the last kept answer is for (null: none since the screen appeared).
  checkedFor: string | null;
  installedVersion: string | null;
  diskSpaceAvailable: number | null;
  diskSpaceSufficient: boolean;
}

const initial: InstallStoreState = {
  installPath: null,
  installedManifest: null,
  installState: "not-installed",
  remoteVersion: null,
  checkLoading: false,
  checkedFor: null,
  installedVersion: null,
  diskSpaceAvailable: null,
  diskSpaceSufficient: true,
};

const store = create<InstallStoreState>()(quiet(() => ({ ...initial })));

// The store as every module but the install controller sees it: read and followed, never set.
export interface InstallStoreReader {
  (): Readonly<InstallStoreState>;
  <U>(selector: (state: Readonly<InstallStoreState>) => U): U;
  getState(): Readonly<InstallStoreState>;
  getInitialState(): Readonly<InstallStoreState>;
  subscribe(listener: (state: Readonly<InstallStoreState>, previous: Readonly<InstallStoreState>) => void): () => void;
}

// A hook of its own over the store rather than the store itself, so that no cast reaches the
// store's setState through it: it holds the readers alone, and nothing can be added to it.
export const useInstallStore: InstallStoreReader = Object.freeze(
  Object.assign(<U,>(selector?: (state: InstallStoreState) => U) => store(selector as (state: InstallStoreState) => U), {
    getState: () => store.getState(),
    getInitialState: () => store.getInitialState(),
    subscribe: (listener: (state: InstallStoreState, previous: InstallStoreState) => void) => store.subscribe(listener),
  }),
);

// Sets fields of the store. The install controller's own; the linter refuses it anywhere else.
export function writeInstallStore(fields: Partial<InstallStoreState>): void {
  store.setState(fields);
}
