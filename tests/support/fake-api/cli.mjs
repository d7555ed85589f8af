#!/usr/bin/env node
// Runs the fake community API server until it is stopped (SIGINT/SIGTERM). Prints one JSON line
// {"port","origin","apiBase","updateHost","caCert","httpOrigin"} on standard output and, with
// `--port-file FILE`, writes the same JSON into FILE once the server listens.
import { writeFileSync, renameSync } from "node:fs";
import { startFakeApi } from "./server.mjs";

const args = process.argv.slice(2);
let portFile = null;
let port = 0;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--port-file") portFile = args[++i];
  else if (args[i] === "--port") port = Number(args[++i]);
  else {
    console.error(`usage: cli.mjs [--port N] [--port-file FILE]`);
    process.exit(2);
  }
}

const api = await startFakeApi({ port });
const info = JSON.stringify({
  port: api.port, origin: api.origin, apiBase: api.apiBase, updateHost: api.updateHost, caCert: api.caCertPath,
  httpOrigin: api.httpOrigin,
});
if (portFile) {
  writeFileSync(portFile + ".tmp", info + "\n");
  renameSync(portFile + ".tmp", portFile);
}
console.log(info);

const stop = async () => {
  await api.close();
  process.exit(0);
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
