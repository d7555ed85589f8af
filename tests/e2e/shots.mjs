// Screenshots of the page at the two window sizes that screens are checked at, taken only when
// VX_E2E_SHOTS names a folder (they are looked at by people, not compared by tests): the web
// view's own picture, and the whole X screen with the launcher's window (`import -window root`,
// when ImageMagick is there).
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const SHOT_SIZES = [
  [1600, 1000],
  [800, 500],
];

export async function shots(app, name) {
  const dir = process.env.VX_E2E_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  for (const [w, h] of SHOT_SIZES) {
    await app.setWindowSize(w, h);
    writeFileSync(join(dir, `${name}-${w}x${h}.png`), Buffer.from(await app.driver.takeScreenshot(), "base64"));
    try {
      execFileSync("import", ["-window", "root", join(dir, `${name}-${w}x${h}-screen.png`)], { stdio: "ignore" });
    } catch {
      // no ImageMagick or no X screen: the web view's picture stands alone
    }
  }
  await app.setWindowSize(...SHOT_SIZES[0]);
}
