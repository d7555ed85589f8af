// The script that tells the application when the page first painted its first screen: two frames
// after the sign-in form or Home first shows inside the page's root element ("#root"; while a
// kept session is restored the root holds the restore screen, a title bar over the background,
// which is not yet a screen), or after the document loaded when it has no such root. It posts
// {"firstPaint":true} once through `handler`, which the surrounding script defines. Shared by the
// launcher's private script world (test builds) and the bare window the first-paint benchmark
// compares it with.
#pragma once

namespace vx::framework {

inline constexpr const char *kFirstPaintScript = R"JS(let reported = false;
  const report = () => {
    if (reported) return;
    reported = true;
    handler.postMessage(JSON.stringify({ firstPaint: true })).catch(() => {});
  };
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(report));
  const screen = 'form[aria-label="Log in"], [data-testid="home"]';
  const watchRoot = () => {
    const root = document.getElementById("root");
    if (!root) return painted();
    if (root.querySelector(screen)) return painted();
    new MutationObserver((_, observer) => {
      if (!root.querySelector(screen)) return;
      observer.disconnect();
      painted();
    }).observe(root, { childList: true, subtree: true });
  };
  if (document.readyState === "loading") addEventListener("DOMContentLoaded", watchRoot, { once: true }); else watchRoot();)JS";

} // namespace vx::framework
