import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../../src/features/auth/navigation", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../src/features/auth/navigation")>()),
  goTo: vi.fn(),
}));

import { AuthBackendCallbackPage, AuthCallbackPage, AuthSuccessPage } from "../../../src/features/auth";
import { kBrowserUserKey } from "../../../src/features/auth/browserSignIn";
import { goTo } from "../../../src/features/auth/navigation";
import { oauthBearerTokenService } from "../../../src/services/oauthBearerTokenService";
import { storePKCESession } from "../../../src/services/pkce";
import { secureTokenStorage } from "../../../src/services/secureTokenStorage";

const kVerifier = "VERIFIER-SECRET-0123456789012345678901234567";
const kState = "STATE-SECRET-0123456789";

function idToken(claims: object): string {
  return `h.${Buffer.from(JSON.stringify(claims)).toString("base64url")}.s`;
}

function at(path: string) {
  window.history.replaceState(null, "", path);
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

let printed: ReturnType<typeof vi.spyOn>[];

beforeEach(() => {
  vi.useFakeTimers();
  vi.mocked(goTo).mockReset();
  sessionStorage.clear();
  localStorage.clear();
  printed = (["log", "info", "warn", "error"] as const).map((m) => vi.spyOn(console, m).mockImplementation(() => {}));
});

afterEach(async () => {
  cleanup();
  at("/");
  await secureTokenStorage.clearTokens();
  await oauthBearerTokenService.clearCache();
  vi.useRealTimers();
});

function printedText() {
  return JSON.stringify(printed.flatMap((s) => s.mock.calls), (_k, v) => (v instanceof Error ? `${v.message} ${v.stack}` : v));
}

describe("/auth/callback", () => {
  it("inside the shell shows that it is working and goes to / after 2 s", async () => {
    vi.stubGlobal("__corvanelIpc", { invoke: vi.fn(), registerCallback: vi.fn(), unregisterCallback: vi.fn(), deliver: vi.fn() });
    at("/auth/callback?code=c&state=s");
    render(<AuthCallbackPage />);
    await settle();
    expect(screen.getByText("Completing Sign-In...")).toBeTruthy();
    await settle(1999);
    expect(goTo).not.toHaveBeenCalled();
    await settle(1);
    expect(goTo).toHaveBeenCalledWith("/");
  });

  it("in a browser redeems the code, keeps the tokens out of storage and returns after 1 s", async () => {
    const fetch = vi.fn(async () =>
      new Response(JSON.stringify({
        access_token: "ACCESS-SECRET",
        refresh_token: "REFRESH-SECRET",
        id_token: idToken({ sub: "s1", name: "Ada", preferred_username: "ada@example.test" }),
        expires_in: 3600,
      })),
    );
    vi.stubGlobal("fetch", fetch);
    storePKCESession({ codeVerifier: kVerifier, codeChallenge: "c", state: kState, timestamp: Date.now() });
    at(`/auth/callback?code=CODE-SECRET&state=${kState}`);
    render(<AuthCallbackPage />);
    await settle();
    expect(screen.getByText("Sign-In Successful!")).toBeTruthy();
    const body = new URLSearchParams(String((fetch.mock.calls[0] as unknown as [string, RequestInit])[1].body));
    expect(body.get("code_verifier")).toBe(kVerifier);
    expect(body.get("redirect_uri")).toBe(`${location.origin}/auth/callback`);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(localStorage.length).toBe(0);
    expect(sessionStorage.getItem("pkce_session")).toBeNull();
    expect(JSON.parse(sessionStorage.getItem(kBrowserUserKey)!)).toEqual({
      sub: "s1", name: "Ada", displayName: "Ada", email: "ada@example.test", preferred_username: "ada@example.test",
    });
    expect(await secureTokenStorage.getRefreshToken()).toBe("REFRESH-SECRET");
    await settle(1000);
    expect(goTo).toHaveBeenCalledWith("/");
    expect(printedText()).not.toMatch(/SECRET/);
  });

  it.each([
    ["an error", "error=access_denied", "access_denied: Unknown error"],
    ["no code", `state=${kState}`, "No authorization code received. Please try logging in again."],
    ["no state", "code=x", "No state parameter received. Please try logging in again."],
    ["no stored session", `code=x&state=${kState}`, "PKCE session not found or expired. Please try logging in again."],
    ["another state", "code=x&state=FORGED-STATE", "State parameter mismatch - possible CSRF attack. Please try logging in again."],
  ])("in a browser fails for %s", async (name, query, message) => {
    vi.stubGlobal("fetch", vi.fn());
    if (name === "another state") {
      storePKCESession({ codeVerifier: kVerifier, codeChallenge: "c", state: kState, timestamp: Date.now() });
    }
    at(`/auth/callback?${query}`);
    render(<AuthCallbackPage />);
    await settle();
    expect(screen.getByText("Sign-In Failed")).toBeTruthy();
    expect(screen.getByText(message)).toBeTruthy();
    expect(sessionStorage.getItem("pkce_session")).toBeNull();
    expect(printedText()).not.toMatch(/SECRET/);
    fireEvent.click(screen.getByText("Return to Application"));
    expect(goTo).toHaveBeenCalledWith("/");
  });
});

describe("/auth/backend-callback", () => {
  it("renders inside its own context and completes through the bearer token service", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ access_token: "api", expires_in: 3600 }))));
    storePKCESession({ codeVerifier: kVerifier, codeChallenge: "c", state: kState, timestamp: Date.now() });
    at(`/auth/backend-callback?code=c&state=${kState}`);
    render(<AuthBackendCallbackPage />);
    await settle();
    expect(screen.getByText("Authentication Successful")).toBeTruthy();
    await expect(oauthBearerTokenService.getBearerToken()).resolves.toBe("api");
    await settle(1000);
    expect(goTo).toHaveBeenCalledWith("/");
  });

  it.each([
    ["error=denied&error_description=No%20way", "Authentication error: denied - No way"],
    ["error=denied", "Authentication error: denied - Unknown error"],
    ["state=s", "No authorization code received"],
    ["code=c", "No state parameter received"],
    ["code=c&state=s", "PKCE session not found or expired"],
  ])("with %s fails with %j", async (query, message) => {
    at(`/auth/backend-callback?${query}`);
    render(<AuthBackendCallbackPage />);
    await settle();
    expect(screen.getByText("Authentication Failed")).toBeTruthy();
    expect(screen.getByText(message)).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("[ERROR]", "Backend auth callback error:", expect.any(Error));
  });
});

describe("/auth/success", () => {
  it("tries to close its window after 2 s, then the other way, and tells the user when the button cannot", async () => {
    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    render(<AuthSuccessPage />);
    expect(screen.getByText("Authentication Successful!")).toBeTruthy();
    expect(screen.getByAltText("Corvanel").getAttribute("width")).toBe("64");
    await settle(1999);
    expect(close).not.toHaveBeenCalled();
    await settle(1);
    expect(close).toHaveBeenCalledTimes(2);
    expect(open).toHaveBeenCalledWith("", "_self");
    fireEvent.click(screen.getByText("Close This Tab"));
    expect(alert).toHaveBeenCalledWith("Please close this tab manually and return to the Corvanel app.");
  });
});
