// The page's side of launcher commands and events, and the launcher's version. Each launcher
// command has its typed function in `commands/`; `invokeCommand` by name serves those and the
// Debug console. Events are followed by the names `commands/events.ts` declares, each handler
// taking its event's payload type.
import type { EventHandlers, EventName, EventPayload } from "./commands/events";
import { invoke } from "./core";
import { listen, type UnlistenFn } from "./event";

export type { EventHandlers, UnlistenFn };

// Invokes a launcher command (or a framework operation) by name with camelCase arguments.
// Resolves with the result (null for none); rejects with the error text as the launcher sent it.
// Never retries and adds no time limit: each caller decides what a failure means.
export function invokeCommand<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  return invoke<T>(cmd, args as Record<string, unknown>);
}

// Subscribes to an event emitted to any target; resolves, once the subscription is in place, to
// the operation that removes it (the local handler first, then the launcher's subscription).
export async function listenEvent<E extends EventName>(event: E, handler: (payload: EventPayload<E>) => void): Promise<UnlistenFn> {
  let active = true;
  const stop = await listen<EventPayload<E>>(event, (record) => {
    if (active) handler(record.payload);
  });
  return () => {
    if (!active) return;
    active = false;
    stop();
  };
}

// Collects the subscriptions a screen makes as it appears and removes them all when it goes away;
// a subscription that completes after `dispose` is removed at once.
export class Subscriptions {
  private stops: UnlistenFn[] = [];
  private disposed = false;

  add<E extends EventName>(event: E, handler: (payload: EventPayload<E>) => void): Promise<void> {
    return listenEvent(event, handler).then((stop) => {
      if (this.disposed) stop();
      else this.stops.push(stop);
    });
  }

  dispose(): void {
    this.disposed = true;
    for (const stop of this.stops.splice(0)) stop();
  }
}

// Follows the events until the answered operation is called. A subscription that fails is
// reported to `failed` with the event's name and the failure.
export function followEvents(handlers: EventHandlers, failed: (event: EventName, error: unknown) => void): () => void {
  const subs = new Subscriptions();
  const follow = <E extends EventName>(event: E, handler: (payload: EventPayload<E>) => void) =>
    subs.add(event, handler).catch((e: unknown) => failed(event, e));
  for (const event of Object.keys(handlers) as EventName[]) {
    const handler = handlers[event];
    if (handler) void follow(event, handler as (payload: EventPayload<typeof event>) => void);
  }
  return () => subs.dispose();
}

// The application's version text (for example "0.2.4").
export function getLauncherVersion(): Promise<string> {
  return invoke<string>("app:version");
}
