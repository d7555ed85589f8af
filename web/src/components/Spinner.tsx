// A busy indicator.
import { Loader2 } from "lucide-react";

export function Spinner({ size = 16, className = "" }: { size?: number; className?: string }) {
  return <Loader2 aria-hidden="true" size={size} className={`animate-spin ${className}`} />;
}
