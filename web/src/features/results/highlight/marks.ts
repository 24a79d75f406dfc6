// What each image pane marks for the current selection, in image pixels, and how it scales to the
// size the image is shown at.
import type { Selection } from "../components/ListPanel";
import type { Box, ElementProperties, Item, MemberComparison } from "../types";

export type Side = "expected" | "delivered";

export const kSideColors: Record<Side, string> = { expected: "#8b5cf6", delivered: "#06b6d4" };
export const kMissingColor = "#AE2535";
export const kExtraColor = "#f59e0b";

export interface Size {
  width: number;
  height: number;
}

export interface PaneMarks {
  /** Anything selected at all: the pane is veiled even when it has no box of its own. */
  veiled: boolean;
  primary: { box: Box; color: string } | null;
  members: { box: Box; status: "missing" | "extra" }[];
  focused: Box | null;
}

const finite = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);

export function boxOf(value: Partial<Box> | ElementProperties | undefined | null): Box | null {
  if (!value || !finite(value.x) || !finite(value.y) || !finite(value.width) || !finite(value.height)) return null;
  return { x: value.x, y: value.y, width: value.width, height: value.height };
}

export function itemBox(items: Map<string, Item>, id: string | undefined): Box | null {
  return id ? boxOf(items.get(id)) : null;
}

export function scaleBox(box: Box, natural: Size | null, shown: Size | null): Box | null {
  if (!natural || !shown || natural.width <= 0 || natural.height <= 0) return null;
  const sx = shown.width / natural.width;
  const sy = shown.height / natural.height;
  return { x: box.x * sx, y: box.y * sy, width: box.width * sx, height: box.height * sy };
}

/** The scroll position that centres `box` (already scaled) in a container `height` tall. */
export function scrollTargetOf(box: Box, height: number): number {
  return Math.max(0, box.y - height / 2 + box.height / 2);
}

export function marksOf(
  side: Side,
  selection: Selection,
  focused: MemberComparison | undefined,
  items: Map<string, Item>,
): PaneMarks {
  const none: PaneMarks = { veiled: selection !== null, primary: null, members: [], focused: null };
  if (!selection) return none;
  const color = kSideColors[side];
  if (selection.kind === "match") {
    const id = side === "expected" ? selection.match.expected_node_id : selection.match.delivered_node_id;
    const box = itemBox(items, id);
    return { ...none, primary: box && { box, color } };
  }
  if (selection.kind === "missing" || selection.kind === "extra") {
    const ownSide: Side = selection.kind === "missing" ? "expected" : "delivered";
    const box = side === ownSide ? boxOf(selection.item) : null;
    return { ...none, primary: box && { box, color: selection.kind === "missing" ? kMissingColor : kExtraColor } };
  }
  const cluster = selection.cluster;
  const box = boxOf(side === "expected" ? cluster.expected_bbox : cluster.delivered_bbox);
  const status = side === "expected" ? "missing" : "extra";
  const memberIds = (side === "expected" ? cluster.missing_member_ids : cluster.extra_member_ids) ?? [];
  const members = memberIds.flatMap((id) => {
    const memberBox = itemBox(items, id);
    return memberBox ? [{ box: memberBox, status } as const] : [];
  });
  const props = side === "expected" ? focused?.comparison?.expected_properties : focused?.comparison?.delivered_properties;
  return { ...none, primary: box && { box, color }, members, focused: boxOf(props) };
}
