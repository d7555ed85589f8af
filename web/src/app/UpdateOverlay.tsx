// The self-update checks and dialog, mounted by the sign-in screen and the signed-in layout.
import { useLauncherUpdate } from "../hooks/useLauncherUpdate";
import { UpdateDialog } from "./UpdateDialog";

export function UpdateOverlay() {
  const { updateState, downloadAndInstall, dismiss } = useLauncherUpdate();
  return <UpdateDialog state={updateState} onDownload={() => void downloadAndInstall()} onDismiss={() => void dismiss()} />;
}
