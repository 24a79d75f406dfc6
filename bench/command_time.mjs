// What the benchmarks of the real window share: the time the program's commands (as its test
// record dates them) took within a stretch of the page's time, and the median of a run's rounds.

// Milliseconds in which at least one of `commands` ({received_ms, answered_ms}, wall clock) was
// running between `from` and `to`; overlapping commands count once.
export function busyTime(commands, from, to) {
  const spans = commands
    .map((c) => [Math.max(c.received_ms, from), Math.min(c.answered_ms, to)])
    .filter(([a, b]) => b > a)
    .sort((x, y) => x[0] - y[0]);
  let total = 0;
  let reach = -Infinity;
  for (const [a, b] of spans) {
    if (b <= reach) continue;
    total += b - Math.max(a, reach);
    reach = b;
  }
  return total;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}
