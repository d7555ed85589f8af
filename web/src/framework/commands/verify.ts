// Verification of an installation's files; the run reports through the verify events.
import { arg, command, reply } from "./declare";
import { verifyReport } from "./events";

export const startVerify = command("start_verify", { channel: arg.text, installPath: arg.path }, reply.none);
export const cancelVerify = command("cancel_verify", {}, reply.none);
// The last verification's report, or null before the first.
export const getVerifyReport = command("get_verify_report", {}, reply.optional(verifyReport));
