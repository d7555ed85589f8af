// Library (placeholder).
import { Placeholder } from "../Placeholder";

export function LibraryScreen() {
  return <Placeholder title="Library" />;
}
