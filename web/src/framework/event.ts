// The framework's client side of events: subscribe to an event emitted to any target.
import { bridge, type EventRecord } from "./core";

export type UnlistenFn = () => void;

// Resolves once the subscription is in place, to the operation that removes it.
export async function listen<T>(event: string, handler: (record: EventRecord<T>) => void): Promise<UnlistenFn> {
  const b = bridge();
  const id = await b.listen(event, handler as (record: EventRecord<unknown>) => void);
  return () => {
    void b.unlisten(event, id).catch(() => {});
  };
}
