// Home (placeholder): the background layer behind the screen's content.
import { BackgroundLayer } from "../../components/BackgroundLayer";
import { Placeholder } from "../Placeholder";

export function HomeScreen() {
  return (
    <div className="relative h-full min-h-full">
      <BackgroundLayer />
      <div className="relative h-full">
        <Placeholder title="Home" />
      </div>
    </div>
  );
}
