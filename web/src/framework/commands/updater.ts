// The launcher's self-update: the check, the download (it reports through the update events and
// restarts the launcher) and the dismissal of an offer.
import { invokeCommand } from "../bridge";

export interface UpdateOffer {
  available?: boolean;
  version?: unknown;
  mandatory?: unknown;
  notes?: unknown;
}

export const checkForUpdate = () => invokeCommand<UpdateOffer | null>("check_for_update");
export const downloadAndInstallUpdate = () => invokeCommand<null>("download_and_install_update");
export const dismissUpdate = (args: { version: string }) => invokeCommand<null>("dismiss_update", args);
