// The floating card that a click on a section member brings up: both sides' crops of the member,
// fading out over three seconds unless the pointer rests on it.
import { useEffect, useRef, useState } from "react";
import { firstFilled } from "../display";
import type { ElementProperties, MemberComparison } from "../types";
import { boxOf, kSideColors, type Side } from "./marks";
import { kFrame, placeInFrame } from "./previewGeometry";

const kVisibleMs = 600;
const kFadeMs = 3100;
const kLabelColors: Record<Side, string> = { expected: "#c4b5fd", delivered: "#67e8f9" };

function Crop({ side, url, props, status }: { side: Side; url: string; props: ElementProperties | undefined; status: MemberComparison["status"] }) {
  const box = boxOf(props);
  const frame = { width: kFrame.width, height: kFrame.height };
  if (!box) {
    const text = side === "expected" && status === "extra" ? "N/A — extra element" : side === "delivered" && status === "missing" ? "N/A — missing element" : "No coordinates";
    return (
      <div style={frame} className="flex items-center justify-center rounded bg-neutral-800 text-xs text-neutral-400">
        {text}
      </div>
    );
  }
  const p = placeInFrame(box);
  const image = { position: "absolute" as const, left: p.shiftX, top: p.shiftY, transformOrigin: "0 0", transform: `scale(${p.scale})`, maxWidth: "none" };
  const r = Math.round;
  return (
    <div style={frame} className="relative overflow-hidden rounded bg-neutral-900">
      <img src={url} alt="" style={image} />
      <div className="absolute inset-0 bg-black/35" />
      <div
        className="absolute overflow-hidden rounded-[3px]"
        style={{ left: p.element.x, top: p.element.y, width: p.element.width, height: p.element.height, border: `2px solid ${kSideColors[side]}`, boxShadow: `0 0 8px ${kSideColors[side]}` }}
      >
        <img src={url} alt="" style={{ ...image, left: p.shiftX - p.element.x - 2, top: p.shiftY - p.element.y - 2 }} />
      </div>
      <span
        className="absolute rounded bg-black/60 px-1 font-mono text-[8px]"
        style={{ color: kLabelColors[side], left: Math.min(p.element.x + p.element.width, 220), top: Math.min(p.element.y + p.element.height, 146) }}
      >
        {r(box.x)},{r(box.y)} {r(box.width)}×{r(box.height)}
      </span>
    </div>
  );
}

const nameOf = (props: ElementProperties | undefined) => firstFilled(props?.html_name, props?.element_name, props?.tag) ?? "Component";

export function PreviewCard({ member, clickY, urls, onGone }: { member: MemberComparison; clickY: number; urls: Record<Side, string>; onGone: () => void }) {
  const [stage, setStage] = useState<0 | 1>(0);
  const [hovered, setHovered] = useState(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const clear = () => {
    timers.current.forEach(clearTimeout);
    timers.current = [];
  };
  const startFade = () => {
    clear();
    timers.current.push(
      setTimeout(() => {
        setStage(1);
        timers.current.push(setTimeout(onGone, kFadeMs));
      }, kVisibleMs),
    );
  };
  useEffect(() => {
    startFade();
    return clear;
    // A new card (new member or click) starts its own timers.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [member, clickY]);
  const diffs = member.comparison?.property_diffs?.length ?? 0;
  const faded = stage === 1 && !hovered;
  return (
    <div
      role="dialog"
      aria-label="Component Preview"
      onMouseEnter={() => {
        clear();
        setStage(0);
        setHovered(true);
      }}
      onMouseLeave={() => {
        setHovered(false);
        startFade();
      }}
      className="fixed left-1/2 z-50 rounded-xl bg-neutral-900 p-3 text-white shadow-2xl"
      style={{
        top: clickY - 16,
        transform: `translate(-50%, -100%) scale(${faded ? 0.96 : 1})`,
        opacity: hovered ? 1 : faded ? 0 : 0.8,
        filter: faded ? "blur(4px)" : "none",
        transition: hovered ? "all 0.15s ease-out" : "all 3s ease-in-out",
        pointerEvents: faded ? "none" : "auto",
      }}
    >
      <div className="mb-2 flex items-center gap-2 text-sm font-semibold">
        Component Preview
        {member.status !== "matched" && <span className="rounded bg-[#AE2535] px-1 text-[10px]">{member.status === "missing" ? "MISSING" : "EXTRA"}</span>}
        {diffs > 0 && <span className="text-xs text-neutral-400">{diffs} diff{diffs === 1 ? "" : "s"}</span>}
      </div>
      <div className="flex gap-3 text-xs">
        {(["expected", "delivered"] as const).map((side) => {
          const props = side === "expected" ? member.comparison?.expected_properties : member.comparison?.delivered_properties;
          return (
            <div key={side}>
              <div className="mb-1 text-neutral-400">{side === "expected" ? "Expected" : "Delivered"}</div>
              <Crop side={side} url={urls[side]} props={props} status={member.status} />
              <div className="mt-1 truncate" style={{ maxWidth: kFrame.width }}>
                {nameOf(props)}
              </div>
            </div>
          );
        })}
      </div>
      <div className="absolute -bottom-2 left-1/2 h-0 w-0 -translate-x-1/2 border-x-8 border-t-8 border-x-transparent border-t-neutral-900" />
    </div>
  );
}
