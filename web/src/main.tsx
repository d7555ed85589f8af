// Start of the page: the API base check, the visibility tracker, the launcher's version, then
// the page root inside the router.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { AppRoot } from "./app/AppRoot";
import { getLauncherVersion } from "./framework/bridge";
import { initVisibilityTracker } from "./framework/visibility";
import { checkApiBase } from "./lib/config";
import { useDiagnosticsStore } from "./stores/diagnosticsStore";
import "./theme/index.css";

// A plain-http API base stops the page here: nothing renders.
checkApiBase();
initVisibilityTracker();
getLauncherVersion()
  .then((v) => useDiagnosticsStore.getState().setLauncherVersion(String(v)))
  .catch(() => {});

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BrowserRouter>
      <AppRoot />
    </BrowserRouter>
  </StrictMode>,
);
