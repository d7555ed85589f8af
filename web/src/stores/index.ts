export * from "./authStore";
export * from "./diagnosticsStore";
// The install store is read here; its writer stays with the install controller.
export { type InstalledManifestInfo, type InstallState, type InstallStoreState, useInstallStore } from "./installStore";
export * from "./launcherStore";
export * from "./patchStore";
export * from "./settingsStore";
export * from "./toastStore";
