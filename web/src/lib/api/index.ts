// The web API client: requests with refresh-and-retry, errors, account operations, launcher
// configuration, game sessions, token claims and profiles.
export * from "./types";
export * from "./errors";
export * from "./claims";
export { apiRequest, apiGet, apiPost, type HttpMethod } from "./client";
export * from "./auth";
export * from "./launcher";
