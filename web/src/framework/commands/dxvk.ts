// The Vulkan renderer: DXVK's libraries placed beside the client, or removed.
import { arg, command, reply } from "./declare";

export const installDxvk = command("install_dxvk", { installPath: arg.path }, reply.none);
export const removeDxvk = command("remove_dxvk", { installPath: arg.path }, reply.none);
