// The set-up the page's tests share: every test starts from a freshly loaded page with the fake
// launcher and the fake API server (which answers what a test did not script with a 404), and
// after it the fakes, timers and spies are put back. `ready` hands the test file the fakes of the
// test about to run (and may script them or start fake timers); `options` go to the fake
// launcher.
import { afterEach, beforeEach, vi } from "vitest";
import { type FakeBridge, type FakeBridgeOptions, installFakeBridge } from "./fakeBridge";
import { installFakeFetch, type FakeFetch } from "./fakeFetch";
import { resetPage } from "./reset";

export interface PageFakes {
  bridge: FakeBridge;
  api: FakeFetch;
}

export function setUpPage(ready: (fakes: PageFakes) => void = () => {}, options: FakeBridgeOptions = {}): void {
  let fakes: PageFakes | undefined;
  beforeEach(() => {
    resetPage();
    fakes = { bridge: installFakeBridge(options), api: installFakeFetch() };
    ready(fakes);
  });
  afterEach(() => {
    fakes?.bridge.uninstall();
    fakes?.api.restore();
    fakes = undefined;
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}
