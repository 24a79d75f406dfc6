import { describe, expect, it, vi } from "vitest";
import { logger } from "../../src/lib/logger";

function spyConsole() {
  const methods = ["log", "debug", "info", "warn", "error", "group", "groupEnd", "table", "groupCollapsed"] as const;
  return Object.fromEntries(methods.map((m) => [m, vi.spyOn(console, m).mockImplementation(() => {})]));
}

describe("logger", () => {
  it.each([
    ["no arguments", [] as unknown[]],
    ["a text", ["failed"]],
    ["a text and an object", ["a", { code: 7 }]],
    ["an error", [new Error("boom")]],
  ])("error with %s writes one entry behind [ERROR]", (_name, args) => {
    const spies = spyConsole();
    logger.error(...args);
    expect(spies.error).toHaveBeenCalledTimes(1);
    const written = spies.error.mock.calls[0];
    expect(written[0]).toBe("[ERROR]");
    expect(written.slice(1)).toHaveLength(args.length);
    written.slice(1).forEach((a, i) => expect(a).toBe(args[i]));
  });

  it.each([
    ["debug", () => logger.debug("x", 1)],
    ["info", () => logger.info("x")],
    ["warn", () => logger.warn("x")],
    ["prefixed", () => logger.prefixed("[P]", "x")],
    ["group", () => logger.group("label")],
    ["groupEnd", () => logger.groupEnd()],
    ["table", () => logger.table([{ a: 1 }])],
  ])("%s writes nothing", (_name, call) => {
    const spies = spyConsole();
    call();
    for (const spy of Object.values(spies)) expect(spy).not.toHaveBeenCalled();
  });

  it("reports itself disabled in production although errors are written", () => {
    expect(logger.isEnabled()).toBe(false);
    expect(logger.getEnvironment()).toBe("production");
  });

  it("never throws, even when the console does", () => {
    vi.spyOn(console, "error").mockImplementation(() => {
      throw new Error("console gone");
    });
    expect(() => logger.error("x")).not.toThrow();
  });
});
