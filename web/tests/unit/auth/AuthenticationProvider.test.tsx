import { act, cleanup, render, renderHook } from "@testing-library/react";
import { StrictMode, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AuthenticationProvider, useAuth, type AuthContextValue } from "../../../src/features/auth";
import { kRestoredSessionMethod, kSignInMethod } from "../../../src/features/auth/AuthenticationProvider";
import { endSignIn } from "../../../src/features/auth/signInAttempt";
import { kAuthenticationRequired, oauthBearerTokenService } from "../../../src/services/oauthBearerTokenService";
import { sessionRecoveryService } from "../../../src/services/sessionRecoveryService";
import { deferred, installFakeBridge, type FakeBridge } from "../fakeBridge";

const kToken = "access.TOKEN-SECRET-1.sig";
const kState = "STATE-SECRET-abcdefghijkl";
const kAuthorizeUrl = `http://127.0.0.1:47120/t/oauth2/v2.0/authorize?state=${kState}&code_challenge=CHALLENGE-SECRET`;
const kUser = { email: "ada@example.test", name: "Ada", sub: "sub-1234567890", oid: "oid-abcdefghij" };
const callbackUrl = (query: string) => `dovirovaziv://auth/callback?${query}`;
const kGoodCallback = callbackUrl(`code=CODE-SECRET&state=${kState}`);

let bridge: FakeBridge;
let alert: ReturnType<typeof vi.fn>;
let current: AuthContextValue;

function Probe() {
  current = useAuth();
  return null;
}

function mount(wrap: (node: ReactNode) => ReactNode = (n) => n) {
  return render(<>{wrap(<AuthenticationProvider><Probe /></AuthenticationProvider>)}</>);
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function telemetry(name: string) {
  return bridge.calls.filter((c) => c.cmd === "track_telemetry_event" && c.args.eventName === name);
}

function exceptions() {
  return bridge.calls.filter((c) => c.cmd === "track_telemetry_exception");
}

/** Mounted signed out, with a sign-in started through "Sign In". */
async function startSignIn() {
  bridge.answer("is_authenticated", { value: false });
  mount();
  await settle();
  bridge.answer("start_ciam_auth_flow", { value: { url: kAuthorizeUrl, state: kState } });
  bridge.answer("shell_open", { value: null });
  await act(() => current.login());
}

/** Mounted with a stored session, restored. */
async function signedIn() {
  bridge.answer("is_authenticated", { value: true });
  bridge.answer("get_ciam_access_token", { value: kToken });
  bridge.answer("get_user_info", { value: kUser });
  mount();
  await settle();
}

function answerExchange() {
  bridge.answer("handle_ciam_oauth_callback", { value: "Authentication successful" });
  bridge.answer("get_ciam_access_token", { value: kToken });
  bridge.answer("get_user_info", { value: kUser });
}

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
  bridge.always("track_telemetry_event");
  bridge.always("track_telemetry_exception");
  alert = vi.fn();
  vi.stubGlobal("alert", alert);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(async () => {
  cleanup();
  endSignIn();
  sessionRecoveryService.destroy();
  sessionRecoveryService.markActive();
  await oauthBearerTokenService.clearCache();
  vi.useRealTimers();
  bridge.assertNothingUnexpected();
});

describe("useAuth", () => {
  it("fails outside a provider", () => {
    expect(() => renderHook(() => useAuth())).toThrow("useAuth must be used within an AuthenticationProvider");
  });

  it("starts signed out with the fields in order", async () => {
    bridge.answer("is_authenticated", { value: false });
    mount();
    expect(Object.keys(current)).toEqual([
      "isAuthenticated", "user", "login", "logout", "accessToken", "userEmail", "sessionState", "recoverSession",
    ]);
    expect(current).toMatchObject({ isAuthenticated: false, user: null, accessToken: null, userEmail: null, sessionState: "active" });
    await settle();
    expect(bridge.commands()).toEqual(["is_authenticated"]);
  });
});

describe("restore at start", () => {
  it("asks for the token before the user information and takes sub as the account id", async () => {
    bridge.answer("is_authenticated", { value: true });
    bridge.answer("get_ciam_access_token", { value: kToken });
    bridge.answer("get_user_info", { value: kUser });
    mount();
    await settle();
    expect(bridge.commands()).toEqual(["is_authenticated", "get_ciam_access_token", "get_user_info"]);
    expect(bridge.calls.find((c) => c.cmd === "get_ciam_access_token")!.args).toEqual({
      clientId: "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa",
      tenantSubdomain: "faketenant",
      tenantId: "bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb",
      userFlow: "corvanel-user-flow",
    });
    expect(current.isAuthenticated).toBe(true);
    expect(current.accessToken).toBe(kToken);
    expect(current.userEmail).toBe("ada@example.test");
    expect(current.user).toEqual({
      homeAccountId: "sub-1234567890",
      environment: "faketenant.login.example.test",
      tenantId: "bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb",
      username: "ada@example.test",
      localAccountId: "sub-1234567890",
      name: "Ada",
      idTokenClaims: kUser,
    });
    await expect(oauthBearerTokenService.getBearerToken()).resolves.toBe(kToken);
    expect(telemetry("user_login").map((c) => c.args.properties)).toEqual([
      expect.objectContaining({ user_id: "sub-1234567890", auth_method: kRestoredSessionMethod }),
    ]);
  });

  it("stays signed out and prints the failure when the refresh fails", async () => {
    bridge.answer("is_authenticated", { value: true });
    bridge.answer("get_ciam_access_token", { error: "No refresh token available. Please sign in again." });
    mount();
    await settle();
    expect(current.isAuthenticated).toBe(false);
    expect(console.error).toHaveBeenCalledWith(
      "[ERROR]",
      expect.stringContaining("stored session"),
      "No refresh token available. Please sign in again.",
    );
  });

  it("does nothing outside the desktop shell", async () => {
    vi.unstubAllGlobals();
    vi.stubGlobal("alert", alert);
    mount();
    await settle();
    await act(() => current.login());
    await act(() => current.logout());
    expect(current.isAuthenticated).toBe(false);
    expect(console.error).toHaveBeenCalledWith("[ERROR]", expect.stringContaining("No sign-in method available"));
    bridge.calls.length = 0;
  });
});

describe("login and the callback", () => {
  it("starts the flow with the shell's redirect and opens the address in the system browser", async () => {
    await startSignIn();
    expect(bridge.commands()).toEqual(["is_authenticated", "start_ciam_auth_flow", "shell_open"]);
    expect(bridge.calls.find((c) => c.cmd === "start_ciam_auth_flow")!.args).toMatchObject({
      redirectUri: "dovirovaziv://auth/callback",
      scopes: "openid profile email offline_access api://cccccccc-3333-4333-8333-cccccccccccc/access_as_user",
    });
    expect(bridge.calls.find((c) => c.cmd === "shell_open")!.args).toEqual({ path: kAuthorizeUrl });
  });

  it("completes the sign-in with oid as the account id", async () => {
    await startSignIn();
    answerExchange();
    bridge.emit("oauth-callback", kGoodCallback);
    await settle();
    expect(bridge.commands().slice(3)).toEqual(["handle_ciam_oauth_callback", "get_ciam_access_token", "get_user_info"]);
    expect(bridge.calls.find((c) => c.cmd === "handle_ciam_oauth_callback")!.args).toMatchObject({
      callbackUrl: kGoodCallback,
      redirectUri: "dovirovaziv://auth/callback",
    });
    expect(current.isAuthenticated).toBe(true);
    expect(current.user?.localAccountId).toBe("oid-abcdefghij");
    expect(telemetry("user_login")[0].args.properties).toMatchObject({ user_id: "oid-abcdefghij", auth_method: kSignInMethod });
    expect(kSignInMethod).not.toBe(kRestoredSessionMethod);
    expect(alert).not.toHaveBeenCalled();
  });

  it.each([
    ["a foreign state", `error=access_denied&state=someone-elses`],
    ["no state", `error=access_denied&error_description=Click%20here%20to%20verify`],
    ["an address that does not parse", null],
  ])("ignores an error callback with %s: no alert, no command", async (_name, query) => {
    await startSignIn();
    bridge.emit("oauth-callback", query === null ? "not a url" : callbackUrl(query));
    await settle();
    expect(alert).not.toHaveBeenCalled();
    expect(bridge.commands()).toEqual(["is_authenticated", "start_ciam_auth_flow", "shell_open"]);
  });

  it("ignores every callback while no sign-in is in progress", async () => {
    bridge.answer("is_authenticated", { value: false });
    mount();
    await settle();
    bridge.emit("oauth-callback", callbackUrl(`error=access_denied&state=${kState}`));
    bridge.emit("oauth-callback", kGoodCallback);
    await settle();
    expect(alert).not.toHaveBeenCalled();
    expect(bridge.commands()).toEqual(["is_authenticated"]);
  });

  it.each([
    ["without a description", "error=access_denied", "Login failed: OAuth error: access_denied - No description"],
    ["with a description", "error=access_denied&error_description=User%20cancelled", "Login failed: OAuth error: access_denied - User cancelled"],
  ])("alerts for an error callback of its own sign-in %s, calling nothing", async (_name, query, text) => {
    await startSignIn();
    bridge.emit("oauth-callback", callbackUrl(`${query}&state=${kState}`));
    await settle();
    expect(alert).toHaveBeenCalledTimes(1);
    expect(alert).toHaveBeenCalledWith(text);
    expect(bridge.commands()).toEqual(["is_authenticated", "start_ciam_auth_flow", "shell_open"]);
    const rule = "═".repeat(71);
    const lines = vi.mocked(console.error).mock.calls.map((c) => c[1]);
    expect(lines.indexOf(rule)).toBeLessThan(lines.indexOf("❌ [handleOAuthCallback] FAILED at some step!"));
    expect(lines.at(-1)).toBe("❌ OAuth callback failed:");
  });

  it("handles two deliveries of one callback as one sign-in, without an alert", async () => {
    await startSignIn();
    const exchange = deferred();
    bridge.answer("handle_ciam_oauth_callback", { value: "Authentication successful", wait: exchange.promise });
    bridge.answer("get_ciam_access_token", { value: kToken });
    bridge.answer("get_user_info", { value: kUser });
    bridge.emit("oauth-callback", kGoodCallback);
    bridge.emit("oauth-callback", kGoodCallback);
    await settle();
    exchange.resolve();
    await settle();
    expect(alert).not.toHaveBeenCalled();
    expect(bridge.commands().filter((c) => c === "handle_ciam_oauth_callback")).toHaveLength(1);
    expect(current.isAuthenticated).toBe(true);
    expect(telemetry("user_login")).toHaveLength(1);
  });

  it("goes on signed in when the native side reports the code as already processed", async () => {
    await startSignIn();
    bridge.answer("handle_ciam_oauth_callback", { error: "Authorization code already processed (duplicate callback prevented)" });
    bridge.answer("get_ciam_access_token", { value: kToken });
    bridge.answer("get_user_info", { value: kUser });
    bridge.emit("oauth-callback", kGoodCallback);
    await settle();
    expect(current.isAuthenticated).toBe(true);
    expect(alert).not.toHaveBeenCalled();
  });

  it("alerts with the native text when the exchange fails, and lets the next sign-in start", async () => {
    await startSignIn();
    bridge.answer("handle_ciam_oauth_callback", { error: "Invalid state parameter" });
    bridge.emit("oauth-callback", kGoodCallback);
    await settle();
    expect(alert).toHaveBeenCalledWith("Login failed: Invalid state parameter");
    expect(current.isAuthenticated).toBe(false);
    bridge.answer("start_ciam_auth_flow", { value: { url: kAuthorizeUrl, state: "next" } });
    bridge.answer("shell_open", { value: null });
    await act(() => current.login());
    expect(bridge.commands().filter((c) => c === "start_ciam_auth_flow")).toHaveLength(2);
  });

  it("calls nothing for a second login while one is being started", async () => {
    bridge.answer("is_authenticated", { value: false });
    mount();
    await settle();
    const start = deferred();
    bridge.answer("start_ciam_auth_flow", { value: { url: kAuthorizeUrl, state: kState }, wait: start.promise });
    bridge.answer("shell_open", { value: null });
    let first!: Promise<void>;
    act(() => {
      first = current.login();
    });
    await act(() => current.login());
    start.resolve();
    await act(() => first);
    await act(() => current.login());
    expect(bridge.commands()).toEqual(["is_authenticated", "start_ciam_auth_flow", "shell_open"]);
  });

  it("frees Sign In when the window gets focus back without a callback, and still takes that callback", async () => {
    await startSignIn();
    window.dispatchEvent(new Event("focus"));
    bridge.answer("start_ciam_auth_flow", { value: { url: kAuthorizeUrl, state: kState }, wait: deferred().promise });
    act(() => void current.login());
    await settle();
    expect(bridge.commands().filter((c) => c === "start_ciam_auth_flow")).toHaveLength(2);
    answerExchange();
    bridge.emit("oauth-callback", kGoodCallback);
    await settle();
    expect(current.isAuthenticated).toBe(true);
  });

  it("alerts and frees Sign In when the start fails", async () => {
    bridge.answer("is_authenticated", { value: false });
    mount();
    await settle();
    bridge.answer("start_ciam_auth_flow", { error: "Failed to serialize PKCE session: x" });
    await act(() => current.login());
    expect(alert).toHaveBeenCalledWith("Login failed: Failed to serialize PKCE session: x");
    expect(console.error).toHaveBeenCalledWith("[ERROR]", "❌ Login failed:", "Failed to serialize PKCE session: x");
    bridge.answer("start_ciam_auth_flow", { value: { url: kAuthorizeUrl, state: kState } });
    bridge.answer("shell_open", { value: null });
    await act(() => current.login());
    expect(bridge.commands()).toEqual(["is_authenticated", "start_ciam_auth_flow", "start_ciam_auth_flow", "shell_open"]);
  });

  it("prints no token, verifier, code or state over a whole sign-in, its failures included", async () => {
    const spies = (["log", "info", "warn", "error", "debug"] as const).map((m) => vi.spyOn(console, m).mockImplementation(() => {}));
    await startSignIn();
    bridge.answer("handle_ciam_oauth_callback", { error: "Authorization code already processed (duplicate callback prevented)" });
    bridge.answer("get_ciam_access_token", { value: kToken });
    bridge.answer("get_user_info", { value: kUser });
    bridge.emit("oauth-callback", kGoodCallback);
    bridge.emit("oauth-callback", kGoodCallback);
    await settle();
    expect(current.isAuthenticated).toBe(true);
    const printed = JSON.stringify(spies.flatMap((s) => s.mock.calls), (_k, v) => (v instanceof Error ? `${v.message} ${v.stack}` : v));
    expect(printed.length).toBeGreaterThan(2);
    for (const secret of ["TOKEN-SECRET", "STATE-SECRET", "CHALLENGE-SECRET", "CODE-SECRET"]) {
      expect(printed).not.toContain(secret);
    }
    const sentTelemetry = JSON.stringify(bridge.calls.filter((c) => c.cmd.startsWith("track_telemetry")));
    expect(sentTelemetry).not.toContain("SECRET");
  });
});

describe("the callback listener", () => {
  it("ends a subscription that resolves after the provider was unmounted (StrictMode's double mount)", async () => {
    bridge.answer("is_authenticated", { value: false });
    mount((node) => <StrictMode>{node}</StrictMode>);
    await settle();
    expect(bridge.listenerCount("oauth-callback")).toBe(1);
    cleanup();
    await settle();
    expect(bridge.listenerCount("oauth-callback")).toBe(0);
  });
});

describe("logout", () => {
  it("reports, clears the bearer token, signs out natively and then shows the user signed out", async () => {
    await signedIn();
    bridge.answer("sign_out", { value: "Signed out successfully" });
    await act(() => current.logout());
    expect(current).toMatchObject({ isAuthenticated: false, user: null, accessToken: null });
    expect(telemetry("user_logout")[0].args.properties).toMatchObject({ user_id: "sub-1234567890" });
    await expect(oauthBearerTokenService.getBearerToken()).rejects.toThrow(kAuthenticationRequired);
  });

  it("stays signed in and reports the failure with the context logout", async () => {
    await signedIn();
    bridge.answer("sign_out", { error: "Failed to delete: locked" });
    await act(() => current.logout());
    await settle();
    expect(current.isAuthenticated).toBe(true);
    expect(current.user?.username).toBe("ada@example.test");
    expect(console.error).toHaveBeenCalledWith("[ERROR]", "Logout failed:", "Failed to delete: locked");
    expect(exceptions().map((c) => c.args)).toEqual([
      expect.objectContaining({ message: "Failed to delete: locked", properties: expect.objectContaining({ context: "logout" }) }),
    ]);
  });
});

describe("the recovery step", () => {
  it("renews the bearer token and ends active", async () => {
    await signedIn();
    bridge.answer("get_ciam_access_token", { value: "renewed" });
    await act(() => current.recoverSession());
    expect(current.sessionState).toBe("active");
    expect(current.accessToken).toBe("renewed");
    await expect(oauthBearerTokenService.getBearerToken()).resolves.toBe("renewed");
  });

  it("signs out and marks the session expired when the native side no longer holds a sign-in", async () => {
    await signedIn();
    bridge.answer("get_ciam_access_token", { error: "No refresh token available. Please sign in again." });
    bridge.answer("is_authenticated", { value: false });
    await act(() => current.recoverSession());
    expect(current.isAuthenticated).toBe(false);
    expect(sessionRecoveryService.getState()).toBe("expired");
    expect(exceptions()).toHaveLength(0);
  });

  it.each([
    ["the token request fails while still signed in", { error: "Token refresh failed: timeout" }, { value: true }],
    ["the token is empty and the question fails too", { value: "" }, { error: "dbus gone" }],
  ])("reports an error when %s", async (_name, tokenAnswer, stillSignedIn) => {
    await signedIn();
    bridge.answer("get_ciam_access_token", tokenAnswer);
    bridge.answer("is_authenticated", stillSignedIn);
    await act(() => current.recoverSession());
    expect(current.isAuthenticated).toBe(true);
    // The step sets "error" and at once marks the service expired, whose state the provider mirrors.
    expect(current.sessionState).toBe("expired");
    expect(console.error).toHaveBeenCalledWith("[ERROR]", "❌ [AuthProvider] Session recovery failed:", expect.anything());
    expect(exceptions()[0].args.properties).toMatchObject({ context: "session-recovery" });
  });

  it("runs once at a time", async () => {
    await signedIn();
    const renewal = deferred();
    bridge.answer("get_ciam_access_token", { value: "renewed", wait: renewal.promise });
    let first!: Promise<void>;
    act(() => {
      first = current.recoverSession();
    });
    expect(current.sessionState).toBe("recovering");
    await act(() => current.recoverSession());
    renewal.resolve();
    await act(() => first);
    expect(bridge.commands().filter((c) => c === "get_ciam_access_token")).toHaveLength(2);
  });

  it("is registered with the recovery service while signed in, which runs it when the network returns", async () => {
    await signedIn();
    bridge.answer("get_ciam_access_token", { value: "renewed" });
    await settle(6000);
    window.dispatchEvent(new Event("online"));
    await settle();
    expect(current.accessToken).toBe("renewed");
    window.dispatchEvent(new Event("offline"));
    await settle();
    expect(current.sessionState).toBe("expired");
  });
});
