// The launcher's self-update: the check, the download (it reports through the update events and
// restarts the launcher) and the dismissal of an offer.
import { arg, command, keysOf, reply } from "./declare";

export interface UpdateOffer {
  available?: boolean;
  version?: unknown;
  mandatory?: unknown;
  notes?: unknown;
}

export const checkForUpdate = command(
  "check_for_update",
  {},
  reply.record<UpdateOffer | null>("UpdateCheckResult", keysOf<UpdateOffer>()("available", "version", "mandatory", "notes")),
);
export const downloadAndInstallUpdate = command("download_and_install_update", {}, reply.none);
export const dismissUpdate = command("dismiss_update", { version: arg.text }, reply.none);
