import { describe, expect, it } from "vitest";
import { buildModel, sectionCounts, sectionDiffCount } from "../../../src/features/results/model";
import type { Item, Match } from "../../../src/features/results/types";
import { marksOf, scaleBox, scrollTargetOf } from "../../../src/features/results/highlight/marks";
import { placeInFrame } from "../../../src/features/results/highlight/previewGeometry";
import { exampleFiles } from "./contractExample";

const files = exampleFiles;

describe("the contract's example comparison", () => {
  it("lists missing, then extra, then matches from the worst score up", () => {
    const model = buildModel(files());
    const shape = model.entries.map((e) => (e.kind === "matched" ? `${e.match.expected_node_id}|${e.match.delivered_node_id}` : `${e.kind}:${e.item.id}`));
    const matches = [...files().matches].sort((a, b) => a.combined_score - b.combined_score).map((m) => `${m.expected_node_id}|${m.delivered_node_id}`);
    expect(shape).toEqual([...files().missingIds.map((id) => `missing:${id}`), ...files().extraIds.map((id) => `extra:${id}`), ...matches]);
    expect(model.sections.map((c) => c.combined_score)).toEqual([...files().clusters.map((c) => c.combined_score)].sort((a, b) => a - b));
  });

  it("finds each match's property comparison by its pair", () => {
    const model = buildModel(files());
    for (const match of model.files.matches) {
      const member = model.propertyOfMatch(match);
      expect(member, match.expected_node_id).toBeDefined();
      expect([member!.exp_item_id, member!.del_item_id]).toEqual([match.expected_node_id, match.delivered_node_id]);
    }
  });

  it("counts each section's members as the report's section stats say", () => {
    const model = buildModel(files());
    for (const cluster of model.sections) {
      const section = model.sectionOf(cluster.cluster_id)!;
      expect(section).toBeDefined();
      const { total_matched, total_missing, total_extra } = section.stats!;
      expect(sectionCounts(cluster, section)).toEqual({ matched: total_matched, missing: total_missing, extra: total_extra });
      expect(sectionDiffCount(section)).toBeGreaterThan(0);
    }
  });

  it("without the optional files counts sections from the clusters and finds no property comparisons", () => {
    const model = buildModel(files(false));
    const cluster = model.sections[0];
    expect(model.propertyOfMatch(model.files.matches[0])).toBeUndefined();
    expect(model.sectionOf(cluster.cluster_id)).toBeUndefined();
    expect(sectionCounts(cluster, undefined)).toEqual({
      matched: cluster.stats!.total_matched, missing: cluster.stats!.total_missing, extra: cluster.stats!.total_extra,
    });
    expect(sectionDiffCount(undefined)).toBe(0);
  });

  it("keeps the later section's member under a key two sections share", () => {
    const f = files();
    const first = f.propertySections![0];
    const member = first.member_comparisons!.find((m) => m.status === "matched")!;
    const later = { ...first, cluster_id: "later", member_comparisons: [{ ...member, status: "matched" as const, comparison: {} }] };
    const model = buildModel({ ...f, propertySections: [...f.propertySections!, later] });
    const match: Match = { expected_node_id: member.exp_item_id, delivered_node_id: member.del_item_id, combined_score: 1 };
    expect(model.propertyOfMatch(match)).toBe(later.member_comparisons[0]);
  });
});

describe("marks on the two images", () => {
  const model = buildModel(files());
  const missing = model.entries.find((e) => e.kind === "missing")!;
  const match = model.files.matches[0];
  const cluster = model.sections[0];

  it("marks a missing element on the expected image only, and veils both", () => {
    const selection = { kind: "missing" as const, item: (missing as { item: Item }).item };
    const expected = marksOf("expected", selection, undefined, model.expectedById);
    const delivered = marksOf("delivered", selection, undefined, model.deliveredById);
    expect(expected.primary?.color).toBe("#AE2535");
    expect(expected.primary?.box).toEqual({ x: 40, y: 200, width: 300, height: 20 });
    expect(delivered).toEqual({ veiled: true, primary: null, members: [], focused: null });
  });

  it("marks a match with each side's own item", () => {
    const selection = { kind: "match" as const, match };
    const e = marksOf("expected", selection, undefined, model.expectedById);
    const d = marksOf("delivered", selection, undefined, model.deliveredById);
    expect(e.primary?.box).toMatchObject({ x: model.expectedById.get(match.expected_node_id)!.x });
    expect(d.primary?.box).toMatchObject({ y: model.deliveredById.get(match.delivered_node_id)!.y });
    expect([e.primary?.color, d.primary?.color]).toEqual(["#8b5cf6", "#06b6d4"]);
  });

  it("marks a section's box and its missing and extra members, skipping ids without an item", () => {
    const selection = { kind: "section" as const, cluster: { ...cluster, extra_member_ids: [...(cluster.extra_member_ids ?? []), "nowhere"] } };
    const e = marksOf("expected", selection, undefined, model.expectedById);
    const d = marksOf("delivered", selection, undefined, model.deliveredById);
    expect(e.primary?.box).toEqual(cluster.expected_bbox);
    expect(e.members.map((m) => m.status)).toEqual(cluster.missing_member_ids!.map(() => "missing"));
    expect(d.members).toHaveLength(cluster.extra_member_ids!.length);
  });

  it("draws nothing while nothing is selected", () => {
    expect(marksOf("expected", null, undefined, model.expectedById)).toEqual({ veiled: false, primary: null, members: [], focused: null });
  });

  it("scales boxes to the shown size and never scrolls above the top", () => {
    const box = { x: 100, y: 50, width: 200, height: 40 };
    expect(scaleBox(box, { width: 1000, height: 500 }, { width: 500, height: 250 })).toEqual({ x: 50, y: 25, width: 100, height: 20 });
    expect(scaleBox(box, null, { width: 500, height: 250 })).toBeNull();
    expect(scaleBox(box, { width: 0, height: 0 }, { width: 500, height: 250 })).toBeNull();
    expect(scrollTargetOf({ x: 0, y: 0, width: 10, height: 10 }, 600)).toBe(0);
    expect(scrollTargetOf({ x: 0, y: 1000, width: 10, height: 100 }, 600)).toBe(750);
  });
});

describe("the preview card's crop", () => {
  it("fits a 10×10 element with its margin into the 280×160 frame", () => {
    const p = placeInFrame({ x: 100, y: 100, width: 10, height: 10 });
    expect(p.scale).toBeCloseTo(160 / 90);
    expect(p.element.width).toBeCloseTo(17.8, 1);
    // The padded box is centred: the element's centre lies at the frame's centre.
    expect(p.element.x + p.element.width / 2).toBeCloseTo(140);
    expect(p.element.y + p.element.height / 2).toBeCloseTo(80);
  });
});
