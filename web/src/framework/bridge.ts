// The page's side of launcher commands and events, and the launcher's version. Each launcher
// command has its typed function in `commands/`; `invokeCommand` by name serves those and the
// Debug console.
import { invoke } from "./core";
import { listen, type UnlistenFn } from "./event";

export type { UnlistenFn };

// Invokes a launcher command (or a framework operation) by name with camelCase arguments.
// Resolves with the result (null for none); rejects with the error text as the launcher sent it.
// Never retries and adds no time limit: each caller decides what a failure means.
export function invokeCommand<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  return invoke<T>(cmd, args as Record<string, unknown>);
}

// Subscribes to an event emitted to any target; resolves, once the subscription is in place, to
// the operation that removes it (the local handler first, then the launcher's subscription).
export async function listenEvent<T>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  let active = true;
  const stop = await listen<T>(event, (record) => {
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

  add<T>(event: string, handler: (payload: T) => void): Promise<void> {
    return listenEvent<T>(event, handler).then((stop) => {
      if (this.disposed) stop();
      else this.stops.push(stop);
    });
  }

  dispose(): void {
    this.disposed = true;
    for (const stop of this.stops.splice(0)) stop();
  }
}

// Handlers by event name, each taking its event's payload.
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- each handler names its own payload type
export type EventHandlers = Record<string, (payload: any) => void>;

// Follows the events until the answered operation is called. A subscription that fails is
// reported to `failed` with the event's name and the failure.
export function followEvents(handlers: EventHandlers, failed: (event: string, error: unknown) => void): () => void {
  const subs = new Subscriptions();
  for (const [event, handler] of Object.entries(handlers)) subs.add(event, handler).catch((e: unknown) => failed(event, e));
  return () => subs.dispose();
}

// The application's version text (for example "0.2.4").
export function getLauncherVersion(): Promise<string> {
  return invoke<string>("app:version");
}
