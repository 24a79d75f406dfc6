import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The bridge is replaced: commands answer from a script per test, and channels are recorded so
// the test can send progress messages through them.
const h = vi.hoisted(() => {
  class FakeChannel {
    static all: FakeChannel[] = [];
    id: number;
    closed = false;
    onmessage: (m: unknown) => void = () => {};
    constructor() {
      FakeChannel.all.push(this);
      this.id = FakeChannel.all.length;
    }
    close() {
      this.closed = true;
    }
    toJSON() {
      return this.id;
    }
  }
  return { FakeChannel, invoke: null as unknown as ReturnType<typeof import("vitest").vi.fn> };
});

vi.mock("../../src/shell/bridge", async () => {
  const { vi: v } = await import("vitest");
  h.invoke = v.fn();
  return { invoke: h.invoke, Channel: h.FakeChannel };
});

import { kCheckIntervalMs, kFirstCheckDelayMs, UpdateNotification } from "../../src/features/update/UpdateNotification";

type Answer = { value?: unknown; error?: unknown; wait?: Promise<void> };
const kUpdate = { rid: 7, currentVersion: "0.1.3", version: "0.2.0", date: "2026-12-01", body: "Faster captures", rawJson: {} };
const MB = 1048576;

// Each command answers with the next entry of its list; a command without a list fails the test.
let script: Record<string, Answer[]>;
let calls: { cmd: string; args: unknown }[];
let consoleError: ReturnType<typeof vi.spyOn>;

function answerWith(cmd: string, ...answers: Answer[]) {
  script[cmd] = [...(script[cmd] ?? []), ...answers];
}

beforeEach(() => {
  vi.useFakeTimers();
  script = {};
  calls = [];
  h.FakeChannel.all = [];
  h.invoke.mockReset().mockImplementation(async (cmd: string, args: unknown) => {
    calls.push({ cmd, args });
    const answer = script[cmd]?.shift();
    if (!answer) throw new Error(`unexpected command ${cmd}`);
    if (answer.wait) await answer.wait;
    if ("error" in answer) throw answer.error;
    return answer.value;
  });
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

function checks() {
  return calls.filter((c) => c.cmd === "plugin:updater|check");
}

async function showCard() {
  answerWith("plugin:updater|check", { value: kUpdate });
  render(<UpdateNotification />);
  await advance(kFirstCheckDelayMs);
  expect(screen.getByText("Update Available")).toBeTruthy();
}

function deferred() {
  let resolve!: () => void;
  const wait = new Promise<void>((r) => (resolve = r));
  return { wait, resolve };
}

describe("UpdateNotification schedule", () => {
  it("checks 3 s after mount and every 4 hours from mount, and stops on unmount", async () => {
    for (let i = 0; i < 4; i++) answerWith("plugin:updater|check", { value: null });
    const view = render(<UpdateNotification />);
    await advance(kFirstCheckDelayMs - 1);
    expect(checks()).toHaveLength(0);
    await advance(1);
    expect(checks()).toHaveLength(1);
    expect(checks()[0].args).toEqual({});
    await advance(kCheckIntervalMs - kFirstCheckDelayMs - 1);
    expect(checks()).toHaveLength(1);
    await advance(1);
    expect(checks()).toHaveLength(2);
    await advance(kCheckIntervalMs);
    expect(checks()).toHaveLength(3);
    view.unmount();
    await advance(kCheckIntervalMs * 2);
    expect(checks()).toHaveLength(3);
    expect(kFirstCheckDelayMs).toBe(3000);
    expect(kCheckIntervalMs).toBe(14400000);
  });
});

describe("UpdateNotification check", () => {
  const cases: { name: string; answer: Answer; card: boolean; log?: unknown[] }[] = [
    { name: "no update", answer: { value: null }, card: false },
    { name: "an update", answer: { value: kUpdate }, card: true },
    { name: "a rejection with an Error", answer: { error: new Error("server down") }, card: false, log: ["[ERROR]", "Failed to check for updates:", "server down"] },
    { name: "a rejection with a text", answer: { error: "Command plugin:updater|check not allowed by ACL" }, card: false, log: ["[ERROR]", "Failed to check for updates:", "Command plugin:updater|check not allowed by ACL"] },
  ];
  it.each(cases)("$name", async ({ answer, card, log }) => {
    answerWith("plugin:updater|check", answer);
    const { container } = render(<UpdateNotification />);
    await advance(kFirstCheckDelayMs);
    if (card) {
      expect(screen.getByText("Update Available")).toBeTruthy();
      expect(screen.getByText("Version 0.2.0")).toBeTruthy();
      expect(screen.getByTestId("update-notes").textContent).toBe("Faster captures");
      expect(screen.getByText("Later")).toBeTruthy();
      expect(screen.getByText("Update Now")).toBeTruthy();
    } else {
      expect(container.innerHTML).toBe("");
    }
    if (log) {
      expect(consoleError).toHaveBeenCalledTimes(1);
      expect(consoleError).toHaveBeenCalledWith(...log);
    } else {
      expect(consoleError).not.toHaveBeenCalled();
    }
  });

  it("is placed with classes, never with an inline fixed-bottom style", async () => {
    await showCard();
    const card = screen.getByRole("dialog");
    expect(card.className.split(" ")).toEqual(expect.arrayContaining(["fixed", "bottom-4", "right-4", "max-w-md"]));
    expect(card.getAttribute("style")).toBeNull();
    expect(screen.getByText("Update Now").className).toContain("text-[#AE2535]");
    expect(screen.getByText("Update Now").className).toContain("hover:bg-[#F9F9F9]");
  });

  it("keeps the card when a later check reports none", async () => {
    await showCard();
    answerWith("plugin:updater|check", { value: null });
    await advance(kCheckIntervalMs);
    expect(checks()).toHaveLength(2);
    expect(screen.getByText("Version 0.2.0")).toBeTruthy();
  });

  it.each([
    { name: "absent", body: undefined },
    { name: "null", body: null },
    { name: "empty", body: "" },
  ])("shows no notes line when the notes are $name", async ({ body }) => {
    answerWith("plugin:updater|check", { value: { ...kUpdate, body } });
    render(<UpdateNotification />);
    await advance(kFirstCheckDelayMs);
    expect(screen.getByText("Update Available")).toBeTruthy();
    expect(screen.queryByTestId("update-notes")).toBeNull();
  });

  it("clamps the notes to three lines", async () => {
    await showCard();
    expect(screen.getByTestId("update-notes").className).toContain("line-clamp-3");
  });

  it("Later and the close glyph hide the card until a check reports an update again", async () => {
    for (const control of ["Later", "Close"]) {
      cleanup();
      script = {};
      await showCard();
      fireEvent.click(control === "Later" ? screen.getByText("Later") : screen.getByLabelText("Close"));
      expect(screen.queryByText("Update Available")).toBeNull();
      answerWith("plugin:updater|check", { value: null });
      await advance(kCheckIntervalMs - kFirstCheckDelayMs);
      expect(screen.queryByText("Update Available")).toBeNull();
      answerWith("plugin:updater|check", { value: { ...kUpdate, version: "0.2.1" } });
      await advance(kCheckIntervalMs);
      expect(screen.getByText("Version 0.2.1")).toBeTruthy();
      expect(screen.getByText("Update Now")).toBeTruthy();
    }
  });
});

describe("UpdateNotification Update Now", () => {
  it("fails with 'Update no longer available' when the re-check finds none", async () => {
    await showCard();
    answerWith("plugin:updater|check", { value: null });
    fireEvent.click(screen.getByText("Update Now"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Update no longer available");
    expect(screen.getByText("Update Now")).toBeTruthy();
    expect(calls.map((c) => c.cmd)).not.toContain("plugin:updater|download_and_install");
    expect(consoleError).toHaveBeenCalledWith("[ERROR]", "Failed to download/install update:", "Update no longer available");
  });

  // Starts "Update Now" with a download that waits for the test; gives the channel and the
  // readers of the bar and the text.
  async function startDownload() {
    await showCard();
    const download = deferred();
    answerWith("plugin:updater|check", { value: { ...kUpdate, rid: 8 } });
    answerWith("plugin:updater|download_and_install", { value: null, wait: download.wait });
    answerWith("plugin:process|restart", { value: null });
    fireEvent.click(screen.getByText("Update Now"));
    await settle();
    const channel = h.FakeChannel.all[0];
    const bar = () => screen.getByTestId("update-progress").style.width;
    const text = () => screen.getByText(/^Downloading\.\.\. /).textContent;
    // Sends each message and checks the text and the bar after it; then the download ends.
    const playThenFinish = async (steps: [unknown, string, string][]) => {
      for (const [message, expectedText, expectedWidth] of steps) {
        act(() => channel.onmessage(message));
        expect(text()).toBe(expectedText);
        expect(bar()).toBe(expectedWidth);
      }
      download.resolve();
      await settle();
    };
    return { channel, bar, text, playThenFinish };
  }

  it("shows progress against the announced length, full only at the end, then installs and restarts", async () => {
    const { channel, bar, text, playThenFinish } = await startDownload();
    const sent = calls.find((c) => c.cmd === "plugin:updater|download_and_install");
    expect(JSON.parse(JSON.stringify(sent?.args))).toEqual({ onEvent: 1, rid: 8 });
    expect(screen.getByText("Downloading update...")).toBeTruthy();
    expect(screen.queryByText("Update Now")).toBeNull();
    expect(text()).toBe("Downloading... 0.0 MB");
    expect(bar()).toBe("0%");
    // 71 MB, as a real executable: 10 MB in is a seventh of the way, not a full bar.
    const steps: [unknown, string, string][] = [
      [{ event: "Started", data: { contentLength: 71 * MB } }, "Downloading... 0.0 MB", "0%"],
      [{ event: "Progress", data: { chunkLength: 10 * MB } }, "Downloading... 10.0 MB", `${(10 / 71) * 100}%`],
      [{ event: "Progress", data: { chunkLength: 25.5 * MB } }, "Downloading... 35.5 MB", "50%"],
      [{ event: "Progress", data: { chunkLength: 35.5 * MB - 1 } }, "Downloading... 71.0 MB", `${((71 * MB - 1) / (71 * MB)) * 100}%`],
      [{ event: "Progress", data: { chunkLength: 1 } }, "Downloading... 71.0 MB", "100%"],
      [{ event: "Finished" }, "Downloading... 71.0 MB", "100%"],
    ];
    await playThenFinish(steps);
    expect(screen.getByText("Installing... App will restart")).toBeTruthy();
    expect(calls.map((c) => c.cmd).slice(-1)).toEqual(["plugin:process|restart"]);
    expect(calls.at(-1)?.args).toBeUndefined();  // the command takes no arguments
    expect(channel.closed).toBe(true);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it.each([
    { name: "no length", started: {} },
    { name: "a zero length", started: { contentLength: 0 } },
  ])("with $name announced, the bar never claims the end before Finished", async ({ started }) => {
    const { playThenFinish } = await startDownload();
    const steps: [unknown, string, string][] = [
      [{ event: "Started", data: started }, "Downloading... 0.0 MB", "0%"],
      [{ event: "Progress", data: { chunkLength: 5 * MB } }, "Downloading... 5.0 MB", "50%"],
      [{ event: "Progress", data: { chunkLength: 20 * MB } }, "Downloading... 25.0 MB", "90%"],
      [{ event: "Finished" }, "Downloading... 25.0 MB", "100%"],
    ];
    await playThenFinish(steps);
  });

  it.each([
    { name: "download_and_install rejects", failing: "plugin:updater|download_and_install", error: "The update's signature does not verify" },
    { name: "the restart rejects", failing: "plugin:process|restart", error: "The application cannot restart: gone" },
  ])("$name: the message shows and the buttons return", async ({ failing, error }) => {
    await showCard();
    answerWith("plugin:updater|check", { value: kUpdate });
    answerWith("plugin:updater|download_and_install", failing.includes("download") ? { error } : { value: null });
    if (!failing.includes("download")) answerWith("plugin:process|restart", { error });
    fireEvent.click(screen.getByText("Update Now"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(error);
    expect(screen.getByText("Update Now")).toBeTruthy();
    expect(screen.queryByText("Installing... App will restart")).toBeNull();
    expect(screen.queryByText("Downloading update...")).toBeNull();
    expect(consoleError).toHaveBeenCalledWith("[ERROR]", "Failed to download/install update:", error);
  });

  it("the next check clears the error text", async () => {
    await showCard();
    answerWith("plugin:updater|check", { value: null });
    fireEvent.click(screen.getByText("Update Now"));
    await settle();
    expect(screen.getByRole("alert")).toBeTruthy();
    answerWith("plugin:updater|check", { value: null });
    await advance(kCheckIntervalMs);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Update Available")).toBeTruthy();
  });

  it("Later during the download hides the card and the restart still happens", async () => {
    await showCard();
    const download = deferred();
    answerWith("plugin:updater|check", { value: kUpdate });
    answerWith("plugin:updater|download_and_install", { value: null, wait: download.wait });
    answerWith("plugin:process|restart", { value: null });
    fireEvent.click(screen.getByText("Update Now"));
    await settle();
    fireEvent.click(screen.getByLabelText("Close"));
    expect(screen.queryByText("Update Available")).toBeNull();
    download.resolve();
    await settle();
    expect(calls.map((c) => c.cmd)).toContain("plugin:process|restart");
  });

  it("a check during the download leaves the progress alone", async () => {
    await showCard();
    const download = deferred();
    answerWith("plugin:updater|check", { value: kUpdate });
    answerWith("plugin:updater|download_and_install", { value: null, wait: download.wait });
    fireEvent.click(screen.getByText("Update Now"));
    await settle();
    act(() => h.FakeChannel.all[0].onmessage({ event: "Progress", data: { chunkLength: 3 * MB } }));
    answerWith("plugin:updater|check", { value: { ...kUpdate, version: "0.2.1" } });
    await advance(kCheckIntervalMs);
    expect(screen.getByText("Version 0.2.1")).toBeTruthy();
    expect(screen.getByText("Downloading... 3.0 MB")).toBeTruthy();
    expect(screen.getByText("Downloading update...")).toBeTruthy();
  });
});
