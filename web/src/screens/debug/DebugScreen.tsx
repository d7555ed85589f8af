// Debug (placeholder).
import { Placeholder } from "../Placeholder";

export function DebugScreen() {
  return <Placeholder title="Debug" />;
}
