import { act, cleanup, render } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../src/services/telemetry", () => ({
  trackAppStart: vi.fn(() => Promise.resolve()),
  trackAppClose: vi.fn(() => Promise.resolve()),
}));
vi.mock("../../src/features/update/UpdateNotification", () => ({
  UpdateNotification: () => <aside data-testid="update-notice" />,
}));

import { ClientProviders } from "../../src/app/ClientProviders";
import { trackAppClose, trackAppStart } from "../../src/services/telemetry";

const start = vi.mocked(trackAppStart);
const close = vi.mocked(trackAppClose);
const root = document.documentElement;

let visibility: DocumentVisibilityState = "visible";
function setVisibility(state: DocumentVisibilityState) {
  visibility = state;
  document.dispatchEvent(new Event("visibilitychange"));
}

// Animation frames run only when the test says so, one frame at a time.
let frames: FrameRequestCallback[] = [];
function runFrame() {
  const due = frames;
  frames = [];
  due.forEach((cb) => cb(0));
}

function stubLocks(request: (...args: unknown[]) => Promise<unknown>) {
  const fn = vi.fn(request);
  Object.defineProperty(navigator, "locks", { value: { request: fn }, configurable: true });
  return fn;
}

beforeEach(() => {
  start.mockReset().mockResolvedValue(undefined);
  close.mockReset().mockResolvedValue(undefined);
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
  Object.defineProperty(navigator, "locks", { value: undefined, configurable: true });
  root.className = "";
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("ClientProviders start and close", () => {
  it("renders the page and then the update notice, without a wrapper", () => {
    const { container } = render(
      <ClientProviders>
        <main>page</main>
      </ClientProviders>,
    );
    expect(Array.from(container.children).map((e) => e.tagName)).toEqual(["MAIN", "ASIDE"]);
  });

  it("sends one start report with the configured version, none on re-render", () => {
    const view = render(<ClientProviders>a</ClientProviders>);
    view.rerender(<ClientProviders>b</ClientProviders>);
    expect(start).toHaveBeenCalledTimes(1);
    expect(start).toHaveBeenCalledWith("0.1.3");
    expect(close).not.toHaveBeenCalled();
  });

  it("sends no second start when StrictMode runs the mount steps twice on one instance", () => {
    render(
      <StrictMode>
        <ClientProviders>a</ClientProviders>
      </StrictMode>,
    );
    expect(start).toHaveBeenCalledTimes(1);
    // StrictMode's simulated unmount is a real run of the unmount steps.
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("reports the time since the first render on unmount", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(1_000_000);
    const view = render(<ClientProviders>a</ClientProviders>);
    vi.setSystemTime(1_001_234);
    view.rerender(<ClientProviders>b</ClientProviders>);
    view.unmount();
    expect(close).toHaveBeenCalledTimes(1);
    expect(close).toHaveBeenCalledWith(1234);
  });

  it("leaves a failing start or close report unobserved", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    start.mockRejectedValue(new Error("offline"));
    close.mockImplementation(() => {
      throw new Error("sync failure");
    });
    const view = render(<ClientProviders>a</ClientProviders>);
    expect(() => view.unmount()).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
    expect(errors).not.toHaveBeenCalled();
  });
});

describe("ClientProviders keep-alive lock", () => {
  it("requests nothing and raises nothing without the Web Locks API", () => {
    expect(() => render(<ClientProviders>a</ClientProviders>).unmount()).not.toThrow();
  });

  it("requests the exclusive lock once, holds it, and aborts the request on unmount", async () => {
    const request = stubLocks((_name, _opts, cb) => (cb as () => Promise<unknown>)());
    const view = render(<ClientProviders>a</ClientProviders>);
    expect(request).toHaveBeenCalledTimes(1);
    const [name, options, callback] = request.mock.calls[0] as [string, LockOptions, () => Promise<unknown>];
    expect(name).toBe("webview-keep-alive");
    expect(options.mode).toBe("exclusive");
    expect(options.signal).toBeInstanceOf(AbortSignal);
    expect(options.signal!.aborted).toBe(false);

    let settled = false;
    callback().finally(() => (settled = true));
    await new Promise((r) => setTimeout(r, 10));
    expect(settled).toBe(false);

    view.unmount();
    expect(options.signal!.aborted).toBe(true);
  });

  it("ignores a refused lock request", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    stubLocks(() => Promise.reject(new DOMException("refused", "AbortError")));
    render(<ClientProviders>a</ClientProviders>).unmount();
    await new Promise((r) => setTimeout(r, 0));
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });
});

describe("ClientProviders visibility", () => {
  function countResizes() {
    const seen = { n: 0 };
    const onResize = () => seen.n++;
    window.addEventListener("resize", onResize);
    return { seen, stop: () => window.removeEventListener("resize", onResize) };
  }

  it.each([
    ["hidden", ["hidden"], true, 0],
    ["hidden then visible", ["hidden", "visible"], false, 1],
    ["two hide/show cycles", ["hidden", "visible", "hidden", "visible"], false, 2],
    ["visible without hiding first", ["visible"], false, 1],
  ] as const)("%s", (_name, states, hiddenClass, resizes) => {
    const r = countResizes();
    render(<ClientProviders>a</ClientProviders>);
    for (const state of states) {
      setVisibility(state);
      if (state === "visible") {
        expect(root.classList.contains("window-hidden")).toBe(false);
        runFrame();
      }
    }
    r.stop();
    expect(root.classList.contains("window-hidden")).toBe(hiddenClass);
    expect(r.seen.n).toBe(resizes);
  });

  it("dispatches the resize only in the next animation frame, after a layout read", () => {
    const r = countResizes();
    const height = vi.spyOn(document.body, "offsetHeight", "get");
    render(<ClientProviders>a</ClientProviders>);
    setVisibility("hidden");
    setVisibility("visible");
    expect(r.seen.n).toBe(0);
    expect(height).not.toHaveBeenCalled();
    runFrame();
    expect(height).toHaveBeenCalled();
    expect(r.seen.n).toBe(1);
    r.stop();
  });

  it("adds no class when mounted while already hidden, until the first change", () => {
    visibility = "hidden";
    render(<ClientProviders>a</ClientProviders>);
    expect(root.classList.contains("window-hidden")).toBe(false);
    setVisibility("hidden");
    expect(root.classList.contains("window-hidden")).toBe(true);
  });

  it("removes the handler and the class on unmount, even while hidden", () => {
    const view = render(<ClientProviders>a</ClientProviders>);
    setVisibility("hidden");
    expect(root.classList.contains("window-hidden")).toBe(true);
    act(() => view.unmount());
    expect(root.classList.contains("window-hidden")).toBe(false);
    setVisibility("hidden");
    expect(root.classList.contains("window-hidden")).toBe(false);
    setVisibility("visible");
    runFrame();
    expect(frames).toHaveLength(0);
  });
});
