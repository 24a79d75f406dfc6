import { bandOf, kBandColors, percentOf } from "../display";

export function ScorePercent({ score, suffix }: { score: number; suffix?: string }) {
  const band = bandOf(score);
  return (
    <span data-band={band} style={{ color: kBandColors[band] }} className="font-semibold tabular-nums">
      {percentOf(score)}
      {suffix}
    </span>
  );
}

export function StatusBadge({ status }: { status: "missing" | "extra" }) {
  return (
    <span className="rounded bg-[#AE2535]/10 px-1.5 py-0.5 text-[10px] font-bold text-[#AE2535]">
      {status === "missing" ? "MISSING" : "EXTRA"}
    </span>
  );
}
