// Whether every control of the page can be reached by the player at the window's smallest size
// (800 x 500): each button, link, field and tab is scrolled into view the way the player would
// scroll to it, and must then lie inside the window with nothing drawn over its middle. While a
// dialog is open only the dialog's controls count (the rest lies under its backdrop).
import assert from "node:assert/strict";

export const MINIMUM_SIZE = [800, 500];

// Runs in the page with lists of selectors of parts that must show (after scrolling to them) and
// of parts that must lie in the window as it stands (without scrolling); answers the controls
// that cannot be reached and the parts that do not show, described for a message.
const FIND_UNREACHABLE = `
  const [mustShow, inView] = arguments;
  const dialogs = [...document.querySelectorAll("[role=dialog]")];
  const root = dialogs.length > 0 ? dialogs[dialogs.length - 1] : document.body;
  const shown = (el) => {
    if (el.closest("[aria-hidden=true]")) return false;
    const style = getComputedStyle(el);
    if (style.visibility === "hidden" || style.display === "none") return false;
    const r = el.getBoundingClientRect();
    return r.width > 2 && r.height > 2;
  };
  const describe = (el) => (el.tagName.toLowerCase() + " '" + (el.getAttribute("aria-label") || el.textContent || el.getAttribute("placeholder") || el.id || "").trim().slice(0, 40) + "'");
  const controls = [...root.querySelectorAll("button, a[href], input, select, textarea, [role=tab], [role=option]")].filter(shown);
  const bad = [];
  for (const selector of inView) {
    const r = document.querySelector(selector)?.getBoundingClientRect();
    if (!r || r.height === 0 || r.top < 0 || r.bottom > innerHeight + 0.5) bad.push(selector + " is not in the window without scrolling");
  }
  // The scroll positions are put back afterwards, so the test goes on from the page it left.
  const scrollers = [...document.querySelectorAll("*")].filter((e) => e.scrollHeight > e.clientHeight || e.scrollWidth > e.clientWidth);
  const positions = scrollers.map((e) => [e.scrollTop, e.scrollLeft]);
  for (const selector of mustShow) {
    const el = document.querySelector(selector);
    if (!el || !shown(el)) bad.push(selector + " does not show");
    else controls.push(el);
  }
  for (const el of controls) {
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (r.top < 0 || r.left < 0 || r.bottom > innerHeight + 0.5 || r.right > innerWidth + 0.5) {
      bad.push(describe(el) + " lies outside the window at " + [r.left, r.top, r.right, r.bottom].map(Math.round).join(","));
      continue;
    }
    const hit = document.elementFromPoint(x, y);
    const label = hit && hit.closest("label");
    if (!hit || !(hit === el || el.contains(hit) || hit.contains(el) || (label && label.contains(el))))
      bad.push(describe(el) + " is covered by " + (hit ? describe(hit) : "nothing"));
  }
  scrollers.forEach((e, i) => e.scrollTo(positions[i][1], positions[i][0]));
  return bad;`;

// Checks the page as it stands at the smallest window size, then gives the window back its
// size. `what` names the screen state in the failure message; `shown` lists selectors of parts
// that must show there too (not only controls: panels, labels, names), `inView` parts that must
// show without any scrolling.
export async function assertReachableAtMinimumSize(app, what, { shown = [], inView = [] } = {}) {
  const [width, height] = MINIMUM_SIZE;
  const before = await app.driver.manage().window().getRect();
  await app.setWindowSize(width, height);
  await app.waitUntil("return innerWidth === arguments[0] && innerHeight === arguments[1];", { message: "the window never became 800 x 500" }, width, height);
  const bad = await app.execute(FIND_UNREACHABLE, shown, inView);
  await app.setWindowSize(before.width, before.height);
  await app.waitUntil("return innerWidth === arguments[0];", { message: "the window never got its size back" }, before.width);
  assert.deepEqual(bad, [], `${what}: controls out of reach at ${width} x ${height}`);
}
