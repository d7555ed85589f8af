// Test fixtures of the selected channel's installation: the install store as the install
// controller would have left it. Page modules never set the store (only the controller does).
import { type InstallStoreState, writeInstallStore } from "../stores/installStore";

export function installFixture(fields: Partial<InstallStoreState>): void {
  writeInstallStore(fields);
}
