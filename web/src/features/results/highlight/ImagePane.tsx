// One side's image with the marks of the selection. The image's shown size is measured again
// whenever it changes (window resize, layout), so marks stay on their elements.
import { forwardRef, useEffect, useRef, useState } from "react";
import type { Box } from "../types";
import { kExtraColor, kMissingColor, kSideColors, scaleBox, type PaneMarks, type Side, type Size } from "./marks";

const kLabels: Record<Side, string> = { expected: "EXPECTED (Figma)", delivered: "DELIVERED (Web)" };

function useShownSize(image: React.RefObject<HTMLImageElement | null>, loaded: boolean): Size | null {
  const [size, setSize] = useState<Size | null>(null);
  useEffect(() => {
    const element = image.current;
    if (!loaded || !element) return;
    const measure = () => setSize({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [image, loaded]);
  return size;
}

const place = (box: Box) => ({ left: box.x, top: box.y, width: box.width, height: box.height });

export interface PaneGeometry {
  natural: Size | null;
  shown: Size | null;
}

export const ImagePane = forwardRef<HTMLDivElement, { side: Side; url: string; marks: PaneMarks; onGeometry: (g: PaneGeometry) => void }>(
  function ImagePane({ side, url, marks, onGeometry }, scroller) {
    const image = useRef<HTMLImageElement>(null);
    const [natural, setNatural] = useState<Size | null>(null);
    const shown = useShownSize(image, natural !== null);
    useEffect(() => {
      onGeometry({ natural, shown });
    }, [natural, shown, onGeometry]);
    const scaled = (box: Box | null | undefined) => (box ? scaleBox(box, natural, shown) : null);
    const primary = marks.primary && scaled(marks.primary.box);
    const focused = scaled(marks.focused);
    return (
      <div className="flex min-w-0 flex-1 flex-col">
        <h3 className="mb-1 text-xs font-semibold tracking-wide text-[#8E8E93]">{kLabels[side]}</h3>
        <div ref={scroller} data-pane={side} className="relative max-h-[80vh] overflow-auto rounded-lg border border-neutral-200 dark:border-neutral-800">
          <div className="relative">
            <img
              ref={image}
              src={url}
              alt={kLabels[side]}
              className="block w-full"
              onLoad={(e) => setNatural({ width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })}
            />
            {marks.veiled && shown && <div data-veil="" className="pointer-events-none absolute inset-0 bg-black/60 mix-blend-multiply" />}
            {primary && (
              <div
                data-mark="primary"
                className="pointer-events-none absolute rounded transition-all duration-300"
                style={{
                  ...place(primary),
                  boxShadow: `0 0 0 3px ${marks.primary?.color}, 0 0 20px rgba(0,0,0,0.6)`,
                  backdropFilter: "brightness(1.67)",
                }}
              />
            )}
            {marks.members.map((member, i) => {
              const box = scaled(member.box);
              if (!box) return null;
              const color = member.status === "missing" ? kMissingColor : kExtraColor;
              return (
                <div
                  key={i}
                  data-mark={member.status}
                  className="pointer-events-none absolute"
                  style={{ ...place(box), border: `3px dashed ${color}`, background: `${color}33` }}
                >
                  <span className="absolute -top-4 left-0 text-[10px] font-bold" style={{ color }}>
                    {member.status === "missing" ? "MISSING" : "EXTRA"}
                  </span>
                </div>
              );
            })}
            {focused && (
              <div
                data-mark="focused"
                className="pointer-events-none absolute animate-pulse"
                style={{
                  ...place(focused),
                  border: `3px solid ${kSideColors[side]}`,
                  background: `${kSideColors[side]}26`,
                  boxShadow: `0 0 12px ${kSideColors[side]}66`,
                }}
              />
            )}
          </div>
        </div>
      </div>
    );
  },
);
