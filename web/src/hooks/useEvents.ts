// Launcher events followed while a component is mounted: subscribed when it mounts (once per
// event name), removed when it goes; each payload goes to the handler of the latest render. A
// subscription that fails is logged as a warning of the given category.
import { useEffect, useRef } from "react";
import { type EventHandlers, followEvents } from "../framework/bridge";
import { errorText } from "../lib/errorText";
import { logger } from "../lib/logger";

export function useEvents(category: string, handlers: EventHandlers): void {
  const latest = useRef(handlers);
  useEffect(() => {
    latest.current = handlers;
  });
  const names = Object.keys(handlers).join("\n");
  useEffect(() => {
    const forwarders: EventHandlers = {};
    for (const event of names.split("\n").filter((n) => n !== "")) forwarders[event] = (payload) => latest.current[event]?.(payload);
    return followEvents(forwarders, (event, error) => logger.warn(category, `Could not follow ${event}: ${errorText(error)}`));
  }, [category, names]);
}
