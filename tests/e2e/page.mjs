// What the end-to-end suites read and do in the page, in one place: elements by their text,
// texts of elements, the navigation, buttons, and the keys and presses that dismiss a dialog.
// Each takes the launcher (harness.mjs) first; waits use its one limit.
import { By } from "selenium-webdriver";

// A locator of the `tag` element whose whole text (spaces normalised) is `text`; with `inside`
// (an XPath step such as "*[@role='dialog']"), only within such an element.
export const byText = (tag, text, { inside } = {}) =>
  By.xpath(`${inside ? `//${inside}` : ""}//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);

// A locator of the dialog's button reading `label`.
export const dialogButton = (label) => byText("button", label, { inside: "*[@role='dialog']" });

// The text of the first element of a CSS selector; null when there is none.
export const textOf = (app, selector) =>
  app.execute("return document.querySelector(arguments[0])?.textContent ?? null;", selector);

// What the page shows as text.
export const bodyText = (app) => app.execute("return document.body.innerText;");

// Waits for the first element of a CSS selector whose trimmed text is `text`; resolves with it.
export const findByText = (app, text, selector = "button") =>
  app.until(
    () => app.execute("return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) ?? null;", selector, text),
    `no ${selector} reading ${text}`,
  );

// Clicks the element of a CSS selector whose trimmed text is `text` once it can be clicked.
export const clickText = async (app, text, selector = "button") => app.press(await findByText(app, text, selector));

// Clicks the first enabled button reading `label` inside `within` (a CSS selector), looked up and
// clicked in one round trip, tried until there is one.
export const clickButton = (app, label, within = "body") =>
  app.waitUntil(
    `const b = [...document.querySelectorAll(arguments[0] + " button")].find((e) => e.textContent.trim() === arguments[1] && !e.disabled);
     if (b) b.click();
     return !!b;`,
    { message: `no enabled button ${label}` },
    within,
    label,
  );

// Follows the sidebar's link to a screen ("Library").
export const nav = (app, label) => app.press(`nav a[aria-label='${label}']`);

// The title of the open dialog; null when none is open.
export const dialogTitle = (app) => textOf(app, "[role=dialog] h2");

// The Escape key, as the player presses it.
export const pressEscape = (app) => app.driver.actions().keyDown("\uE00C").keyUp("\uE00C").perform();

// A press on the darkened backdrop, well away from a dialog's panel.
export const clickBackdrop = (app) =>
  app.driver.actions().move({ x: 12, y: 200, origin: "viewport" }).press().release().perform();
