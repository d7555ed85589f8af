import { describe, expect, it } from "vitest";
import { toApiError } from "./api/errors";
import { errorText, explainError, playerErrorText } from "./errorText";

const patchError = JSON.stringify({
  code: "CDN_UNAVAILABLE",
  message: "The update server is temporarily unreachable. Please try again in a few minutes.",
  detail: "URL: http://x/updater/manifest.json, status: 503",
  recoverable: true,
});

describe("a failure's own text, as logged", () => {
  it.each([
    ["a text (a command's error text)", "Cannot patch while the game is running", "Cannot patch while the game is running"],
    ["a patch error's JSON text, as it stands", '{"code":"NETWORK_ERROR","message":"x"}', '{"code":"NETWORK_ERROR","message":"x"}'],
    ["an error", new Error("boom"), "boom"],
    ["an object with a message", { message: "no code", code: 5 }, "no code"],
    ["a number", 42, "42"],
    ["null", null, ""],
    ["an object", { a: 1 }, '{"a":1}'],
  ])("%s", (_n, reason, textOut) => {
    expect(errorText(reason)).toBe(textOut);
  });
});

describe("what a failure says to the player", () => {
  it.each([
    ["a 503 without a body", toApiError(503), "The server is having trouble right now. Please try again in a few minutes.", "Request failed with status 503"],
    ["a 429 without a body", toApiError(429), "Too many requests. Please wait a moment and try again.", "Request failed with status 429"],
    ["the server's own words", toApiError(400, { message: "Username already taken" }), "Username already taken", null],
    ["a session that expired", toApiError(401, { code: "TOKEN_EXPIRED", message: "Session expired" }), "Session expired", null],
    ["no answer at all", new TypeError("Load failed"), "The server cannot be reached. Check your internet connection and try again.", "Load failed"],
    [
      "a refused folder",
      "Failed to remove install directory: Permission denied (os error 13)",
      "The launcher was not allowed to use these files. Check the folder's permissions, or choose a folder you own.",
      "Failed to remove install directory: Permission denied (os error 13)",
    ],
    ["a full disk", "Failed to write file: No space left on device (os error 28)", "There is not enough free disk space. Free up space or choose a different drive.", "Failed to write file: No space left on device (os error 28)"],
    ["a busy file", "Failed to replace DAZAvo.exe: Text file busy (os error 26)", "A file is in use by another program. Close the game and try again.", "Failed to replace DAZAvo.exe: Text file busy (os error 26)"],
    [
      "a file another process holds (Windows)",
      "Failed to remove install directory: The process cannot access the file because it is being used by another process. (os error 32)",
      "A file is in use by another program. Close the game and try again.",
      "Failed to remove install directory: The process cannot access the file because it is being used by another process. (os error 32)",
    ],
    [
      "a folder the system holds (a mount point)",
      "Failed to remove install directory: Device or resource busy (os error 16)",
      "The folder is in use by the system (it may be a mount point) and cannot be removed or changed.",
      "Failed to remove install directory: Device or resource busy (os error 16)",
    ],
    [
      "a folder the system holds, in the system's words alone",
      "Failed to remove install directory: /g/Live/data: Device or resource busy",
      "The folder is in use by the system (it may be a mount point) and cannot be removed or changed.",
      "Failed to remove install directory: /g/Live/data: Device or resource busy",
    ],
    ["another system failure", "Failed to open: Too many levels of symbolic links (os error 40)", "The system refused the operation.", "Failed to open: Too many levels of symbolic links (os error 40)"],
    ["a patch error record", patchError, "The update server is temporarily unreachable. Please try again in a few minutes.", "URL: http://x/updater/manifest.json, status: 503"],
    [
      "a patch error whose message is a parser's",
      JSON.stringify({ code: "MANIFEST_MISMATCH", message: "Failed to parse updater manifest: syntax error", detail: null, recoverable: true }),
      "The update server sent a list of game files the launcher cannot read. Please try again later.",
      "Failed to parse updater manifest: syntax error",
    ],
    [
      "a patch error whose detail is a full disk",
      JSON.stringify({ code: "PERMISSION_DENIED", message: "Cannot write to install folder", detail: "Path: /g/a.pak.tmp: No space left on device (os error 28)", recoverable: false }),
      "There is not enough free disk space. Free up space or choose a different drive.",
      "Cannot write to install folder (Path: /g/a.pak.tmp: No space left on device (os error 28))",
    ],
    [
      "a patch error whose detail is a busy file",
      JSON.stringify({ code: "FILE_LOCKED", message: "File is locked", detail: "data/a.pak: Text file busy (os error 26)", recoverable: true }),
      "A file is in use by another program. Close the game and try again.",
      "File is locked (data/a.pak: Text file busy (os error 26))",
    ],
    [
      "a patch error whose detail is a system failure without words of the page's own",
      JSON.stringify({ code: "PERMISSION_DENIED", message: "Cannot write to install folder", detail: "Path: x: Too many levels of symbolic links (os error 40)", recoverable: false }),
      "Cannot write to install folder",
      "Path: x: Too many levels of symbolic links (os error 40)",
    ],
    [
      "a patch error whose code has words of its own keeps them",
      JSON.stringify({ code: "STAGING_CORRUPT", message: "Cannot open file for hashing: No such file or directory (os error 2)", detail: null, recoverable: false }),
      "The launcher's own record of this installation is damaged. Use Repair in the Library to fix it.",
      "Cannot open file for hashing: No such file or directory (os error 2)",
    ],
    ["a launcher sentence meant for the player", "Cannot patch while the game is running", "Cannot patch while the game is running", null],
    ["a JSON text that is no patch error", '{"x":1}', '{"x":1}', null],
    ["nothing at all", "", "Something went wrong.", null],
    ["an object without a message", { code: 5 }, "Something went wrong.", '{"code":5}'],
  ])("%s", (_name, error, summary, detail) => {
    expect(explainError(error)).toEqual({ summary, detail });
  });

  it("a failure without a message of its own shows the caller's fallback when one is given", () => {
    expect(playerErrorText({ error: "INVALID_MFA_CODE" }, "Invalid verification code")).toBe("Invalid verification code");
    expect(playerErrorText("", "Failed to resend code")).toBe("Failed to resend code");
    expect(playerErrorText(toApiError(400, { message: "Username already taken" }), "Registration failed")).toBe("Username already taken");
  });

  it("puts the detail after the summary", () => {
    expect(playerErrorText(toApiError(503))).toBe("The server is having trouble right now. Please try again in a few minutes. Details: Request failed with status 503");
    expect(playerErrorText("Cannot patch while the game is running")).toBe("Cannot patch while the game is running");
  });
});
