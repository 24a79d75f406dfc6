import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { renderToString } from "react-dom/server";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AuthExampleSimplePage, TestVariantBPage } from "../../../src/features/dev-pages";
import { deferred, installFakeBridge, type FakeBridge } from "../fakeBridge";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  bridge.assertNothingUnexpected();
});

async function mount() {
  render(<TestVariantBPage />);
  await act(async () => {});
}

// DOM queries: role queries walk the accessibility tree and are slow under jsdom.
const startButton = () => screen.getByText(/Start Variant B Capture|Capturing/, { selector: "button" }) as HTMLButtonElement;
const status = () => document.querySelector("[role=status]")!;
const urlField = () => screen.getByLabelText("URL to Capture (Lab/Preprod Environment)") as HTMLInputElement;

describe("the sign-in card", () => {
  it.each([
    ["signed in with an address", [{ value: true }], [{ value: { email: "ada@example.com" } }], "Signed in as: ada@example.com", 0],
    ["signed in but the user record fails", [{ value: true }], [{ error: "keychain locked" }], "Signed in as: Unknown", 1],
    ["signed in, record without address", [{ value: true }], [{ value: { email: null } }], "Signed in as: Unknown", 0],
  ])("%s", async (_, authenticated, info, line, errors) => {
    bridge.answer("is_authenticated", ...authenticated);
    bridge.answer("get_user_info", ...info);
    await mount();
    expect(screen.getByText("✅ Authenticated")).toBeTruthy();
    expect(screen.getByText(line)).toBeTruthy();
    expect(vi.mocked(console.error).mock.calls.filter((c) => c[0] === "Failed to check auth status:")).toHaveLength(errors);
  });

  it("offers the optional sign-in when nobody is signed in, without asking for the user record", async () => {
    bridge.answer("is_authenticated", { value: false });
    await mount();
    expect(screen.getByText("ℹ️ Not Authenticated")).toBeTruthy();
    expect(screen.getByText("Sign In (Optional)").getAttribute("href")).toBe("/auth-example-simple");
    expect(bridge.commands()).toEqual(["is_authenticated"]);
  });
});

describe("the capture bench", () => {
  beforeEach(() => bridge.answer("is_authenticated", { value: false }));

  it("starts with the documented inputs and stays disabled for a blank URL", async () => {
    await mount();
    expect(screen.getByText("45s")).toBeTruthy();
    expect((screen.getByLabelText("Width (px)") as HTMLInputElement).value).toBe("1496");
    expect((screen.getByLabelText("Height (px)") as HTMLInputElement).value).toBe("3860");
    for (const text of ["", "   "]) {
      fireEvent.change(urlField(), { target: { value: text } });
      expect(startButton().disabled, JSON.stringify(text)).toBe(true);
    }
  });

  it("sends the trimmed URL with the four keys, disables the inputs while it runs and shows the result", async () => {
    const reply = deferred();
    bridge.answer("capture_with_webview_login", { value: { path: "/tmp/x.png" }, wait: reply.promise });
    await mount();
    fireEvent.change(urlField(), { target: { value: "  https://x.test  " } });
    await act(async () => fireEvent.click(startButton()));
    expect(startButton().textContent).toContain("Capturing... (You may need to login in the browser window)");
    expect(urlField().disabled).toBe(true);
    expect((screen.getByLabelText("Width (px)") as HTMLInputElement).disabled).toBe(true);
    expect(status().textContent).toBe("🌐 Launching headless browser...");
    await act(async () => reply.resolve());
    expect(bridge.calls.find((c) => c.cmd === "capture_with_webview_login")!.args).toEqual({
      url: "https://x.test",
      width: 1496,
      height: 3860,
      loginWaitTime: 45,
    });
    expect(screen.getByTestId("variant-b-output").textContent).toBe('✅ SUCCESS!\n\n{\n  "path": "/tmp/x.png"\n}');
    expect(status().textContent).toBe("✅ Capture complete!");
    expect(urlField().disabled).toBe(false);
    expect(console.log).toHaveBeenCalledWith("[Variant B] Capture result:", { path: "/tmp/x.png" });
  });

  it.each([
    ["the dispatcher's refusal (a plain string)", "Command capture_with_webview_login not found", "Command capture_with_webview_login not found"],
    ["an Error object", new Error("boom"), "boom"],
  ])("shows %s verbatim after ERROR:", async (_, error, shown) => {
    bridge.answer("capture_with_webview_login", { error });
    await mount();
    fireEvent.change(urlField(), { target: { value: "https://x.test" } });
    await act(async () => fireEvent.click(startButton()));
    expect(screen.getByTestId("variant-b-output").textContent).toBe(`❌ ERROR:\n\n${shown}`);
    expect(status().textContent).toBe("❌ Capture failed");
    expect(urlField().value).toBe("https://x.test");
    expect(console.error).toHaveBeenCalledWith("[Variant B] Capture failed:", error);
  });

  it("does not promise cookie handling that the application does not do", async () => {
    await mount();
    expect(screen.getByText(/Security Note:/).parentElement!.textContent).toContain("no interactive-login capture command");
    expect(document.body.textContent).not.toMatch(/discarded after/i);
  });
});

describe("/auth-example-simple", () => {
  it("renders Loading... first and the example card once mounted", async () => {
    expect(renderToString(<AuthExampleSimplePage />)).toContain("Loading...");
    render(<AuthExampleSimplePage />);
    expect(screen.getByText("How to use:")).toBeTruthy();
    expect([...document.querySelectorAll("li")].map((li) => li.textContent).slice(-4).map((t) => t!.split(" ")[0])).toEqual([
      "README_OAUTH.md",
      "OAUTH_IMPLEMENTATION.md",
      "AZURE_AD_SETUP.md",
      "QUICK_START.md",
    ]);
  });
});
