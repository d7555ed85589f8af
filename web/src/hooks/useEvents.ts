// Launcher events followed while a component is mounted: subscribed when it mounts (once per
// event name), removed when it goes; each payload goes to the handler of the latest render. A
// subscription that fails is logged as a warning of the given category.
import { useEffect, useRef } from "react";
import { type EventHandlers, followEvents } from "../framework/bridge";
import type { EventName, EventPayload } from "../framework/commands/events";
import { errorText } from "../lib/errorText";
import { logger } from "../lib/logger";

export function useEvents(category: string, handlers: EventHandlers): void {
  const latest = useRef(handlers);
  useEffect(() => {
    latest.current = handlers;
  });
  const names = Object.keys(handlers).join("\n");
  useEffect(() => {
    const forwarders: Record<string, (payload: never) => void> = {};
    const forward = <E extends EventName>(event: E) => (payload: EventPayload<E>) => latest.current[event]?.(payload);
    for (const event of names.split("\n").filter((n) => n !== "") as EventName[]) forwarders[event] = forward(event);
    return followEvents(forwarders as EventHandlers, (event, error) => logger.warn(category, `Could not follow ${event}: ${errorText(error)}`));
  }, [category, names]);
}
