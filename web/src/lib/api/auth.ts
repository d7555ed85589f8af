// Account operations on the API server.
import { apiGet, apiPost } from "./client";
import { profileFromMe } from "./claims";
import type { LoginReply, MessageResult, RegisterResult, TokenPair, UserProfile } from "./types";

export async function login(username: string, password: string, mfaEnabled = true): Promise<LoginReply> {
  const reply = await apiPost<LoginReply>("/auth/login", { username, password, mfaEnabled });
  if (reply && reply.mfaRequired === true) return { mfaRequired: true, mfaToken: reply.mfaToken };
  return reply;
}

// The code is sent by the server when the log-in asks for it: nothing is requested here.
export async function mfaSend(): Promise<MessageResult> {
  return { message: "A verification code has been sent to your email." };
}

export function mfaVerify(mfaToken: string, code: string): Promise<LoginReply> {
  return apiPost<LoginReply>("/auth/mfa/verify", { mfaToken, code });
}

export async function register(username: string, email: string, password: string): Promise<RegisterResult> {
  const reply = await apiPost<{ message?: unknown } | null>("/auth/register", { username, email, password });
  return { message: reply?.message == null ? "" : String(reply.message), username };
}

export async function verifyEmail(email: string, code: string): Promise<MessageResult> {
  await apiPost("/auth/verify-email", { email, code });
  return { message: "Email verified." };
}

export async function resendVerification(email: string): Promise<MessageResult> {
  await apiPost("/auth/resend-verification", { email });
  return { message: "If an account exists, a new code has been sent." };
}

export async function forgotPassword(email: string): Promise<MessageResult> {
  await apiPost("/auth/forgot-password", { email });
  return { message: "If an account exists, a reset link has been sent to your email." };
}

export function refresh(refreshToken: string): Promise<TokenPair> {
  return apiPost<TokenPair>("/auth/refresh", { refreshToken });
}

export async function getMe(): Promise<UserProfile> {
  return profileFromMe(await apiGet<unknown>("/auth/me"));
}
