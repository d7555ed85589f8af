// A loopback update server for end-to-end tests: plain HTTP on 127.0.0.1 (the launcher fetches
// plain http from loopback only), serving channel manifests under /updater/ and their files
// under /files/, optionally slowly (for live progress, pause and cancel), held part way, or failing
// on purpose.
import { createHash } from "node:crypto";
import { createServer } from "node:http";

const md5 = (bytes) => createHash("md5").update(bytes).digest("hex");

export async function startUpdateServer() {
  const files = new Map(); // name -> Buffer
  const manifests = new Map(); // file name ("manifest.json") -> body
  const state = { chunkBytes: 64 * 1024, delayMs: 0, held: null, failing: new Set(), broken: new Set(), requests: [] };
  const sockets = new Set();

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    state.requests.push({ method: req.method, path: url.pathname, at: Date.now() });
    if (url.pathname.startsWith("/updater/")) {
      const file = url.pathname.slice("/updater/".length);
      if (state.broken.has(file)) return void res.writeHead(200, { "content-type": "application/json" }).end("{ not json");
      const body = manifests.get(file);
      if (!body) return void res.writeHead(404).end();
      const text = JSON.stringify(body);
      res.writeHead(200, { "content-type": "application/json", "content-length": Buffer.byteLength(text) });
      return void res.end(text);
    }
    if (url.pathname.startsWith("/files/")) {
      const name = decodeURIComponent(url.pathname.slice("/files/".length));
      if (state.failing.has(name)) return void res.writeHead(500).end("failing on purpose");
      const bytes = files.get(name);
      if (!bytes) return void res.writeHead(404).end();
      res.writeHead(200, { "content-type": "application/octet-stream", "content-length": bytes.length });
      // The piece size is read afresh for each piece: a test may change it while a file goes out.
      for (let at = 0; at < bytes.length && !res.destroyed; ) {
        const end = Math.min(at + state.chunkBytes, bytes.length);
        if (state.held && end === bytes.length) await state.held.promise;
        res.write(bytes.subarray(at, end));
        at = end;
        if (state.delayMs > 0) await new Promise((r) => setTimeout(r, state.delayMs));
      }
      return void res.end();
    }
    res.writeHead(404).end();
  });
  server.on("connection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;

  return {
    origin,
    base: `${origin}/updater`,
    state,
    // Publishes a channel's files: { name: Buffer }, dated `updatedAt` (now when not given);
    // answers the manifest body it serves.
    publish(manifestFile, version, entries, updatedAt = new Date().toISOString()) {
      const list = [];
      for (const [name, bytes] of Object.entries(entries)) {
        files.set(name, bytes);
        list.push({ name, url: `${origin}/files/${encodeURIComponent(name)}`, size: bytes.length, md5: md5(bytes) });
      }
      const body = { version, updatedAt, files: list };
      manifests.set(manifestFile, body);
      return body;
    },
    // Holds the last piece of every file until `release()`: with `throttle`, a download that
    // shows its progress for as long as a test looks at it.
    hold() {
      let release;
      const promise = new Promise((r) => (release = r));
      state.held = { promise, release };
    },
    release() {
      state.held?.release();
      state.held = null;
    },
    // Sends files slowly: `chunkBytes` every `delayMs`.
    throttle(delayMs, chunkBytes = 64 * 1024) {
      state.delayMs = delayMs;
      state.chunkBytes = chunkBytes;
    },
    // Serves a manifest file that is not JSON (or the real one again).
    breakManifest(file, on = true) {
      if (on) state.broken.add(file);
      else state.broken.delete(file);
    },
    fail(name, on = true) {
      if (on) state.failing.add(name);
      else state.failing.delete(name);
    },
    async close() {
      state.held?.release();
      for (const s of sockets) s.destroy();
      await new Promise((r) => server.close(() => r()));
    },
  };
}
