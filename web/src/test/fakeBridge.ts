// A fake launcher bridge for unit and component tests: records every invoked command, answers
// with scripted replies, and emits events to the page's subscriptions.
//
//   const bridge = installFakeBridge();               // in beforeEach; uninstall in afterEach
//   bridge.reply("get_local_state", { auth: null });  // a fixed answer
//   bridge.reply("check_for_update", () => ({ available: false }));   // computed per call
//   bridge.fail("start_patch", "Cannot patch while the game is running");
//   bridge.hold("download_and_install_update");     // stays pending until release/reject
//   await bridge.emit("update:available", { version: "0.3.0", mandatory: false, notes: null });
//   expect(bridge.callsOf("dismiss_update")).toEqual([{ version: "0.3.0" }]);
import type { EventName } from "../framework/commands/events";
import type { EventRecord } from "../framework/core";

export interface InvokedCommand {
  cmd: string;
  args: Record<string, unknown>;
}

type Reply = unknown | ((args: Record<string, unknown>) => unknown);

interface Held {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
  args: Record<string, unknown>;
}

export interface FakeBridge {
  calls: InvokedCommand[];
  callsOf(cmd: string): Record<string, unknown>[];
  reply(cmd: string, value: Reply): FakeBridge;
  fail(cmd: string, error: unknown): FakeBridge;
  hold(cmd: string): FakeBridge;
  // Settles the oldest held call of a command.
  release(cmd: string, value?: unknown): void;
  rejectHeld(cmd: string, error: unknown): void;
  // One of the launcher's events; the payload as a test gives it (a partial or broken one too).
  emit(event: EventName, payload?: unknown): Promise<void>;
  listenerCount(event: string): number;
  // Fails every subscription to an event (the next `listen` rejects).
  failListen(event: string, error?: unknown): FakeBridge;
  uninstall(): void;
}

// Answers of the framework's own operations unless a test scripts otherwise.
const FRAMEWORK_DEFAULTS: Record<string, unknown> = {
  "app:version": "0.2.4",
  "window:is_maximized": false,
};

export interface FakeBridgeOptions {
  // What a command nothing scripted answers: null (the default), or a rejection as the
  // launcher's "Command {name} not found".
  unknownCommand?: "null" | "reject";
}

export function installFakeBridge(options: FakeBridgeOptions = {}): FakeBridge {
  const replies = new Map<string, { kind: "value" | "error" | "hold"; value: Reply }>();
  const held = new Map<string, Held[]>();
  const listeners = new Map<number, { event: string; handler: (r: EventRecord<unknown>) => void }>();
  const failingListen = new Map<string, unknown>();
  let nextId = 1;
  const calls: InvokedCommand[] = [];

  const invoke = (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    calls.push({ cmd, args });
    const scripted = replies.get(cmd);
    if (scripted?.kind === "hold") {
      return new Promise((resolve, reject) => {
        const list = held.get(cmd) ?? [];
        list.push({ resolve, reject, args });
        held.set(cmd, list);
      });
    }
    if (scripted?.kind === "error") return Promise.reject(scripted.value);
    if (scripted?.kind === "value") {
      try {
        const v = typeof scripted.value === "function" ? (scripted.value as (a: Record<string, unknown>) => unknown)(args) : scripted.value;
        return Promise.resolve(v);
      } catch (e) {
        return Promise.reject(e);
      }
    }
    if (cmd in FRAMEWORK_DEFAULTS) return Promise.resolve(FRAMEWORK_DEFAULTS[cmd]);
    if (options.unknownCommand === "reject") return Promise.reject(`Command ${cmd} not found`);
    return Promise.resolve(null);
  };

  const bridge = {
    invoke,
    listen: (event: string, handler: (r: EventRecord<unknown>) => void): Promise<number> => {
      calls.push({ cmd: "event:listen", args: { event } });
      if (failingListen.has(event)) return Promise.reject(failingListen.get(event));
      const id = nextId++;
      listeners.set(id, { event, handler });
      return Promise.resolve(id);
    },
    unlisten: (event: string, id: number): Promise<void> => {
      calls.push({ cmd: "event:unlisten", args: { event, id } });
      listeners.delete(id);
      return Promise.resolve();
    },
  };
  window.__VX_IPC__ = bridge;

  const fake: FakeBridge = {
    calls,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    reply(cmd, value) {
      replies.set(cmd, { kind: "value", value });
      return fake;
    },
    fail(cmd, error) {
      replies.set(cmd, { kind: "error", value: error });
      return fake;
    },
    hold(cmd) {
      replies.set(cmd, { kind: "hold", value: undefined });
      return fake;
    },
    release(cmd, value = null) {
      const h = held.get(cmd)?.shift();
      if (!h) throw new Error(`no held call of ${cmd}`);
      h.resolve(value);
    },
    rejectHeld(cmd, error) {
      const h = held.get(cmd)?.shift();
      if (!h) throw new Error(`no held call of ${cmd}`);
      h.reject(error);
    },
    async emit(event, payload = null) {
      for (const [id, l] of Array.from(listeners)) {
        if (l.event === event) l.handler({ event, id, payload });
      }
      await Promise.resolve();
    },
    listenerCount: (event) => Array.from(listeners.values()).filter((l) => l.event === event).length,
    failListen(event, error = "listen refused") {
      failingListen.set(event, error);
      return fake;
    },
    uninstall() {
      if (window.__VX_IPC__ === bridge) delete window.__VX_IPC__;
      listeners.clear();
    },
  };
  return fake;
}
