// The launcher's self-update: the check, the download (it reports through the update events and
// restarts the launcher) and the dismissal of an offer.
import { arg, command, recordOf, reply } from "./declare";

// The check's answer: `version` and `notes` are null when no update is offered.
export interface UpdateOffer {
  available: boolean;
  version: string | null;
  mandatory: boolean;
  notes: string | null;
}

export const checkForUpdate = command(
  "check_for_update",
  {},
  recordOf<UpdateOffer>()("UpdateCheckResult", {
    available: reply.bool,
    version: reply.optional(reply.text),
    mandatory: reply.bool,
    notes: reply.optional(reply.text),
  }),
);
export const downloadAndInstallUpdate = command("download_and_install_update", {}, reply.none);
export const dismissUpdate = command("dismiss_update", { version: arg.text }, reply.none);
