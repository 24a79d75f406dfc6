import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SessionRecoveryService, type SessionState } from "../../../src/services/sessionRecoveryService";

let service: SessionRecoveryService;
let visibility: DocumentVisibilityState;

function setVisibility(state: DocumentVisibilityState) {
  visibility = state;
  document.dispatchEvent(new Event("visibilitychange"));
}

function fire(name: "online" | "offline" | "focus") {
  window.dispatchEvent(new Event(name));
}

function pageShow(persisted: boolean) {
  const event = new Event("pageshow") as PageTransitionEvent;
  Object.defineProperty(event, "persisted", { value: persisted });
  window.dispatchEvent(event);
}

async function advance(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
}

/** A callback that counts its runs and succeeds (or fails) after `ms`. */
function callback(result: "ok" | "fail", ms = 0) {
  return vi.fn(async () => {
    if (ms) await new Promise((r) => setTimeout(r, ms));
    if (result === "fail") throw new Error("token request failed");
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000_000);
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  vi.spyOn(console, "error").mockImplementation(() => {});
  service = new SessionRecoveryService();
  service.initialize();
});

afterEach(() => {
  service.destroy();
  vi.useRealTimers();
});

describe("triggers", () => {
  it.each([
    [25000, 0],
    [30000, 0],
    [31000, 1],
  ])("showing the window after %i ms hidden starts %i runs", async (hiddenMs, runs) => {
    const cb = callback("ok");
    service.onRecoveryNeeded(cb);
    setVisibility("hidden");
    await advance(hiddenMs);
    setVisibility("visible");
    await advance(0);
    expect(cb).toHaveBeenCalledTimes(runs);
  });

  it("runs 500 ms after focus, and not again for a second focus within 5 s of that run", async () => {
    const cb = callback("ok");
    service.onRecoveryNeeded(cb);
    fire("focus");
    await advance(499);
    expect(cb).not.toHaveBeenCalled();
    await advance(1);
    expect(cb).toHaveBeenCalledTimes(1);
    await advance(2000);
    fire("focus");
    await advance(500);
    expect(cb).toHaveBeenCalledTimes(1);
    await advance(3000);
    fire("focus");
    await advance(500);
    expect(cb).toHaveBeenCalledTimes(2);
  });

  it("goes expired at once when offline and runs when back online", async () => {
    const cb = callback("ok");
    service.onRecoveryNeeded(cb);
    fire("offline");
    expect(service.getState()).toBe("expired");
    fire("online");
    await advance(0);
    expect(cb).toHaveBeenCalledTimes(1);
    expect(service.getState()).toBe("active");
  });

  it("runs for a page restored from the page cache only", async () => {
    const cb = callback("ok");
    service.onRecoveryNeeded(cb);
    pageShow(false);
    await advance(0);
    expect(cb).not.toHaveBeenCalled();
    pageShow(true);
    await advance(0);
    expect(cb).toHaveBeenCalledTimes(1);
  });

  it("checks every 15 minutes while visible and active, and starts a run for a failing callback", async () => {
    const cb = callback("ok");
    service.onRecoveryNeeded(cb);
    await advance(900000);
    expect(cb).toHaveBeenCalledTimes(1);
    expect(service.getState()).toBe("active");
    visibility = "hidden";
    await advance(900000);
    expect(cb).toHaveBeenCalledTimes(1);
    visibility = "visible";
    cb.mockRejectedValueOnce(new Error("expired"));
    await advance(900000);
    // The check's own call, then the run it started.
    expect(cb).toHaveBeenCalledTimes(3);
  });
});

describe("runs and retries", () => {
  it("ends in error after three runs with no callback, and refuses triggers until markActive", async () => {
    const states: SessionState[] = [];
    service.onStateChange((s) => states.push(s));
    for (let i = 0; i < 3; i++) {
      fire("online");
      await advance(5000);
    }
    expect(service.getState()).toBe("error");
    expect(states).toEqual(["active", "recovering", "error"]);
    const cb = callback("ok");
    service.onRecoveryNeeded(cb);
    fire("online");
    await advance(5000);
    expect(cb).not.toHaveBeenCalled();
    service.markActive();
    fire("online");
    await advance(0);
    expect(cb).toHaveBeenCalledTimes(1);
  });

  it("refuses the retry 1 s after a quickly failing run: the attempt count stays at 1", async () => {
    const cb = callback("fail");
    service.onRecoveryNeeded(cb);
    fire("online");
    await advance(0);
    expect(console.error).toHaveBeenCalledWith("[ERROR]", "[SessionRecovery] Callback 0 failed:", expect.any(Error));
    await advance(60000);
    expect(cb).toHaveBeenCalledTimes(1);
    expect(service.getState()).toBe("recovering");
    // Two more runs are allowed before the count reaches three.
    fire("online");
    await advance(0);
    fire("online");
    await advance(5000);
    expect(cb).toHaveBeenCalledTimes(2);
  });

  it("retries after 1 s when the failing run took longer than the minimum interval", async () => {
    const cb = callback("fail", 4500);
    service.onRecoveryNeeded(cb);
    fire("online");
    await advance(4500);
    expect(cb).toHaveBeenCalledTimes(1);
    await advance(999);
    expect(cb).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(cb).toHaveBeenCalledTimes(2);
  });

  it("succeeds when one of several callbacks succeeds", async () => {
    service.onRecoveryNeeded(callback("fail"));
    service.onRecoveryNeeded(callback("ok"));
    await expect(service.manualRecovery()).resolves.toBe(true);
    expect(service.getState()).toBe("active");
  });

  it("reports a callback that throws while starting as an execution error", async () => {
    service.onRecoveryNeeded(() => {
      throw new Error("sync");
    });
    await expect(service.manualRecovery()).resolves.toBe(false);
    expect(service.getState()).toBe("error");
    expect(console.error).toHaveBeenCalledWith("[ERROR]", "[SessionRecovery] Recovery execution error:", expect.any(Error));
  });

  it("removes a callback with the function it returned", async () => {
    const cb = callback("ok");
    const remove = service.onRecoveryNeeded(cb);
    remove();
    await service.manualRecovery();
    expect(cb).not.toHaveBeenCalled();
  });
});

describe("state receivers and life cycle", () => {
  it("calls a new receiver at once, survives a failing one, and repeats no state", () => {
    const seen: SessionState[] = [];
    service.onStateChange(() => {
      throw new Error("receiver broke");
    });
    const stop = service.onStateChange((s) => seen.push(s));
    service.markExpired();
    service.markExpired();
    service.markActive();
    stop();
    service.markExpired();
    expect(seen).toEqual(["active", "expired", "active"]);
    expect(console.error).toHaveBeenCalledWith("[ERROR]", "[SessionRecovery] Error in state change callback:", expect.any(Error));
  });

  it("installs its listeners once; destroy removes them and initialize installs them again", async () => {
    const cb = callback("ok");
    service.initialize();
    service.onRecoveryNeeded(cb);
    fire("online");
    await advance(0);
    expect(cb).toHaveBeenCalledTimes(1);
    service.destroy();
    await advance(5000);
    fire("online");
    await advance(0);
    expect(cb).toHaveBeenCalledTimes(1);
    service.initialize();
    service.onRecoveryNeeded(cb);
    fire("online");
    await advance(0);
    expect(cb).toHaveBeenCalledTimes(2);
  });
});
