import { bandOf, kBandText, percentOf } from "../display";

export function ScorePercent({ score, suffix }: { score: number; suffix?: string }) {
  const band = bandOf(score);
  return (
    <span data-band={band} className={`font-semibold tabular-nums ${kBandText[band]}`}>
      {percentOf(score)}
      {suffix}
    </span>
  );
}

export function StatusBadge({ status }: { status: "missing" | "extra" }) {
  return (
    <span className="rounded bg-[#AE2535]/10 px-1.5 py-0.5 text-[10px] font-bold text-[#AE2535] dark:bg-[#E45A6A]/15 dark:text-[#E45A6A]">
      {status === "missing" ? "MISSING" : "EXTRA"}
    </span>
  );
}
