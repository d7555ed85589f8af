// The script that tells the application when the page first painted its first screen: two frames
// after the page's root element ("#root") first holds an element (the page renders nothing there
// while it restores a session, then the sign-in form or Home), or after the document loaded when
// it has no such root. It posts {"firstPaint":true} once through `handler`, which the surrounding
// script defines. Shared by the launcher's private script world (test builds) and the bare window
// the first-paint benchmark compares it with.
#pragma once

namespace vx::framework {

inline constexpr const char *kFirstPaintScript = R"JS(let reported = false;
  const report = () => {
    if (reported) return;
    reported = true;
    handler.postMessage(JSON.stringify({ firstPaint: true }));
  };
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(report));
  const watchRoot = () => {
    const root = document.getElementById("root");
    if (!root) return painted();
    if (root.firstElementChild) return painted();
    new MutationObserver((_, observer) => {
      if (!root.firstElementChild) return;
      observer.disconnect();
      painted();
    }).observe(root, { childList: true });
  };
  if (document.readyState === "loading") addEventListener("DOMContentLoaded", watchRoot, { once: true }); else watchRoot();)JS";

} // namespace vx::framework
