// Lookups and derived lists over a loaded comparison: what the lists, panels, marks and the PDF
// report all read.
import type {
  Association, Cluster, ComparisonFiles, Item, Match, MemberComparison, MemberStatus, PropertySection,
} from "./types";

export type ListEntry =
  | { kind: "missing"; item: Item; score: 0 }
  | { kind: "extra"; item: Item; score: 0 }
  | { kind: "matched"; match: Match; score: number };

export interface SectionCounts {
  matched: number;
  missing: number;
  extra: number;
}

export interface ComparisonModel {
  files: ComparisonFiles;
  expectedById: Map<string, Item>;
  deliveredById: Map<string, Item>;
  entries: ListEntry[];
  sections: Cluster[];
  propertyOfMatch(match: Match): MemberComparison | undefined;
  sectionOf(clusterId: string): PropertySection | undefined;
  associationOf(cluster: Cluster): Association | undefined;
}

function byId(items: readonly Item[]): Map<string, Item> {
  return new Map(items.map((item) => [item.id, item]));
}

function memberLookups(sections: readonly PropertySection[]) {
  const byPair = new Map<string, MemberComparison>();
  const byExpected = new Map<string, MemberComparison>();
  const byDelivered = new Map<string, MemberComparison>();
  for (const section of sections) {
    for (const member of section.member_comparisons ?? []) {
      // A later section overwrites an earlier one under the same key.
      if (member.exp_item_id) byExpected.set(member.exp_item_id, member);
      if (member.del_item_id) byDelivered.set(member.del_item_id, member);
      byPair.set(`${member.exp_item_id}|${member.del_item_id}`, member);
    }
  }
  return { byPair, byExpected, byDelivered };
}

function associationLookup(associations: readonly Association[]): Map<string, Association> {
  const lookup = new Map<string, Association>();
  for (const association of associations) {
    if (association.section_id) lookup.set(association.section_id, association);
    if (association.cluster_id && association.cluster_id !== association.section_id) lookup.set(association.cluster_id, association);
  }
  return lookup;
}

function listEntries(files: ComparisonFiles, expected: Map<string, Item>, delivered: Map<string, Item>): ListEntry[] {
  const missing: ListEntry[] = files.missingIds.map((id) => ({ kind: "missing", item: expected.get(id) ?? { id }, score: 0 }));
  const extra: ListEntry[] = files.extraIds.map((id) => ({ kind: "extra", item: delivered.get(id) ?? { id }, score: 0 }));
  const matched: ListEntry[] = [...files.matches]
    .sort((a, b) => a.combined_score - b.combined_score)
    .map((match) => ({ kind: "matched", match, score: match.combined_score }));
  return [...missing, ...extra, ...matched];
}

export function buildModel(files: ComparisonFiles): ComparisonModel {
  const expectedById = byId(files.expectedItems);
  const deliveredById = byId(files.deliveredItems);
  const members = memberLookups(files.propertySections ?? []);
  const sectionsById = new Map((files.propertySections ?? []).map((s) => [s.cluster_id, s]));
  const associations = associationLookup(files.associations ?? []);
  return {
    files,
    expectedById,
    deliveredById,
    entries: listEntries(files, expectedById, deliveredById),
    sections: [...files.clusters].sort((a, b) => a.combined_score - b.combined_score),
    propertyOfMatch: (match) =>
      members.byPair.get(`${match.expected_node_id}|${match.delivered_node_id}`) ??
      members.byExpected.get(match.expected_node_id) ??
      members.byDelivered.get(match.delivered_node_id),
    sectionOf: (clusterId) => sectionsById.get(clusterId),
    associationOf: (cluster) => associations.get(cluster.cluster_id),
  };
}

function countStatuses(members: readonly MemberComparison[]): SectionCounts {
  const counts: Record<MemberStatus, number> = { matched: 0, missing: 0, extra: 0 };
  for (const member of members) if (member.status in counts) counts[member.status] += 1;
  return counts;
}

/** Counts of a section: its members by status when it has any, else the cluster's own stats. */
export function sectionCounts(cluster: Cluster, section: PropertySection | undefined): SectionCounts {
  const members = section?.member_comparisons ?? [];
  if (members.length > 0) return countStatuses(members);
  return {
    matched: cluster.stats?.total_matched ?? 0,
    missing: cluster.stats?.total_missing ?? 0,
    extra: cluster.stats?.total_extra ?? 0,
  };
}

/** Wrapper differences plus every member's differences. */
export function sectionDiffCount(section: PropertySection | undefined): number {
  if (!section) return 0;
  const members = section.member_comparisons ?? [];
  return (section.wrapper_diffs?.length ?? 0) + members.reduce((n, m) => n + (m.comparison?.property_diffs?.length ?? 0), 0);
}
