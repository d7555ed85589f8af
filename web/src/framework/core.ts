// The framework's client side of commands: the launcher's commands and the framework's own
// operations are invoked by name through the bridge that the launcher injects into the page.

export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

interface Bridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (record: EventRecord<unknown>) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
}

declare global {
  interface Window {
    __VX_IPC__?: Bridge;
  }
}

export function bridge(): Bridge {
  const b = window.__VX_IPC__;
  if (!b) throw new Error("the launcher bridge is not available");
  return b;
}

// Resolves with the result; rejects with the error text as the launcher sent it.
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}
