// The installation of the selected channel.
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
  installedVersion: string | null;
  diskSpaceAvailable: number | null;
  diskSpaceSufficient: boolean;
  setInstallPath: (path: string | null) => void;
  setInstalledManifest: (manifest: InstalledManifestInfo | null) => void;
  setInstallState: (state: InstallState) => void;
  setInstalledVersion: (version: string | null) => void;
  setDiskSpace: (available: number | null, sufficient: boolean) => void;
}

export const useInstallStore = create<InstallStoreState>()(
  quiet((set) => ({
  installPath: null,
  installedManifest: null,
  installState: "not-installed",
  installedVersion: null,
  diskSpaceAvailable: null,
  diskSpaceSufficient: true,
  setInstallPath: (installPath) => set({ installPath }),
  setInstalledManifest: (installedManifest) => set({ installedManifest }),
  setInstallState: (installState) => set({ installState }),
  setInstalledVersion: (installedVersion) => set({ installedVersion }),
  setDiskSpace: (diskSpaceAvailable, diskSpaceSufficient) => set({ diskSpaceAvailable, diskSpaceSufficient }),
  })),
);
