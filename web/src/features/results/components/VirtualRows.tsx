// A scrolling list that mounts only the rows in view, so a comparison with thousands of elements
// scrolls as lightly as a small one.
import { observeElementRect, useVirtualizer } from "@tanstack/react-virtual";
import { useRef, type ReactNode } from "react";

// Before the first layout, and while the list has no layout at all (a hidden tab, a page without
// layout), it shows the rows that fit this viewport rather than none.
const kInitialRect = { width: 480, height: 560 };

const observeRectOrInitial: typeof observeElementRect = (instance, callback) =>
  observeElementRect(instance, (rect) => callback(rect.height > 0 ? rect : kInitialRect));

export function VirtualRows({ count, rowHeight, renderRow }: { count: number; rowHeight: number; renderRow: (index: number) => ReactNode }) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan: 8,
    initialRect: kInitialRect,
    observeElementRect: observeRectOrInitial,
  });
  return (
    <div ref={scroller} data-virtual-list="" className="max-h-[560px] min-h-0 flex-1 overflow-auto">
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div
            key={row.key}
            data-index={row.index}
            ref={virtualizer.measureElement}
            style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${row.start}px)` }}
          >
            {renderRow(row.index)}
          </div>
        ))}
      </div>
    </div>
  );
}
