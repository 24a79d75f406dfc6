// Waiting for something to become true, and reading the JSON-lines records the programs write.
import fs from "node:fs";

// Only a hung run waits this long: nothing passes or fails by the clock.
export const kPatienceMs = 60_000;

// Polls `check` (sync or async) until it returns a truthy value, and returns that value; null
// when `timeoutMs` passed first. A check that throws counts as "not yet".
export async function until(check, { timeoutMs = kPatienceMs, intervalMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch {
      // not yet
    }
    if (Date.now() >= deadline) return null;
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

// One object per complete line; a line still being written is left for the next read.
export function readJsonLines(file) {
  if (!fs.existsSync(file)) return [];
  const records = [];
  for (const line of fs.readFileSync(file, "utf8").split("\n")) {
    if (!line.trim()) continue;
    try {
      records.push(JSON.parse(line));
    } catch {
      // a partial last line
    }
  }
  return records;
}
