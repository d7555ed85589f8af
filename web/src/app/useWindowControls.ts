// The title bar's window buttons. The framework's window module is loaded on first use.
import { useMemo } from "react";

const windowModule = () => import("../framework/window");

function quietly(op: (w: Awaited<ReturnType<typeof windowModule>>) => Promise<unknown>) {
  return () => {
    windowModule()
      .then(op)
      .catch((e) => console.error("[window]", e));
  };
}

export function useWindowControls() {
  return useMemo(
    () => ({
      minimize: quietly((w) => w.minimize()),
      toggleMaximize: quietly((w) => w.toggleMaximize()),
      close: quietly((w) => w.close()),
      startDragging: quietly((w) => w.startDragging()),
      // The framework's own toggle, as its drag region uses it on a double click.
      dragToggleMaximize: quietly((w) => w.internalToggleMaximize()),
    }),
    [],
  );
}
