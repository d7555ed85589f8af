export * from "./authStore";
export * from "./diagnosticsStore";
export * from "./installStore";
export * from "./launcherStore";
export * from "./patchStore";
export * from "./settingsStore";
export * from "./toastStore";
