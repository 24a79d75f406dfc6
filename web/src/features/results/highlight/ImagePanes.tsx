// The two image panes side by side; 50 ms after a selection each pane scrolls its box into the
// middle of its view.
import { useCallback, useEffect, useRef } from "react";
import type { Selection } from "../components/ListPanel";
import type { ComparisonModel } from "../model";
import type { MemberComparison } from "../types";
import { ImagePane, type PaneGeometry } from "./ImagePane";
import { marksOf, scaleBox, scrollTargetOf, type PaneMarks } from "./marks";

const kScrollDelayMs = 50;

function useScrollToSelection(selection: Selection, marks: PaneMarks, pane: React.RefObject<HTMLDivElement | null>, geometry: React.RefObject<PaneGeometry>) {
  useEffect(() => {
    if (!selection || !marks.primary) return;
    const box = marks.primary.box;
    const timer = setTimeout(() => {
      const container = pane.current;
      const scaled = scaleBox(box, geometry.current.natural, geometry.current.shown);
      if (!container || !scaled) return;
      container.scrollTo?.({ top: scrollTargetOf(scaled, container.clientHeight), behavior: "smooth" });
    }, kScrollDelayMs);
    return () => clearTimeout(timer);
    // Only a new selection scrolls; marks follow from it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selection]);
}

export function ImagePanes({ model, selection, focused }: { model: ComparisonModel; selection: Selection; focused: MemberComparison | undefined }) {
  const expectedPane = useRef<HTMLDivElement>(null);
  const deliveredPane = useRef<HTMLDivElement>(null);
  const expectedGeometry = useRef<PaneGeometry>({ natural: null, shown: null });
  const deliveredGeometry = useRef<PaneGeometry>({ natural: null, shown: null });
  const expectedMarks = marksOf("expected", selection, focused, model.expectedById);
  const deliveredMarks = marksOf("delivered", selection, focused, model.deliveredById);
  useScrollToSelection(selection, expectedMarks, expectedPane, expectedGeometry);
  useScrollToSelection(selection, deliveredMarks, deliveredPane, deliveredGeometry);
  const onExpected = useCallback((g: PaneGeometry) => {
    expectedGeometry.current = g;
  }, []);
  const onDelivered = useCallback((g: PaneGeometry) => {
    deliveredGeometry.current = g;
  }, []);
  return (
    <div className="flex min-w-0 flex-1 gap-4">
      <ImagePane ref={expectedPane} side="expected" url={model.files.expectedUrl} marks={expectedMarks} onGeometry={onExpected} />
      <ImagePane ref={deliveredPane} side="delivered" url={model.files.deliveredUrl} marks={deliveredMarks} onGeometry={onDelivered} />
    </div>
  );
}
