// The Vulkan renderer: DXVK's libraries placed beside the client, or removed.
import { invokeCommand } from "../bridge";

export const installDxvk = (args: { installPath: string }) => invokeCommand<null>("install_dxvk", args);
export const removeDxvk = (args: { installPath: string }) => invokeCommand<null>("remove_dxvk", args);
