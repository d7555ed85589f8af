// The installation of the selected channel, and what the install-state check last found of it.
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
  setInstallPath: (path: string | null) => void;
  setInstalledManifest: (manifest: InstalledManifestInfo | null) => void;
  setInstallState: (state: InstallState) => void;
  setCheckAnswer: (state: InstallState, remoteVersion: string | null, checkedFor: string) => void;
  setCheckLoading: (loading: boolean) => void;
  setCheckedFor: (checkedFor: string | null) => void;
  setInstalledVersion: (version: string | null) => void;
  setDiskSpace: (available: number | null, sufficient: boolean) => void;
}

export const useInstallStore = create<InstallStoreState>()(
  quiet((set) => ({
  installPath: null,
  installedManifest: null,
  installState: "not-installed",
  remoteVersion: null,
  checkLoading: false,
  checkedFor: null,
  installedVersion: null,
  diskSpaceAvailable: null,
  diskSpaceSufficient: true,
  setInstallPath: (installPath) => set({ installPath }),
  setInstalledManifest: (installedManifest) => set({ installedManifest }),
  setInstallState: (installState) => set({ installState }),
  setCheckAnswer: (installState, remoteVersion, checkedFor) => set({ installState, remoteVersion, checkedFor }),
  setCheckLoading: (checkLoading) => set({ checkLoading }),
  setCheckedFor: (checkedFor) => set({ checkedFor }),
  setInstalledVersion: (installedVersion) => set({ installedVersion }),
  setDiskSpace: (diskSpaceAvailable, diskSpaceSufficient) => set({ diskSpaceAvailable, diskSpaceSufficient }),
  })),
);
