// Support (placeholder).
import { Placeholder } from "../Placeholder";

export function SupportScreen() {
  return <Placeholder title="Support" />;
}
