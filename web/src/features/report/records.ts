// What the report says about each section, taken from the viewer's parsed comparison.
import { firstFilled, kCriticalKeys } from "../results/display";
import type { ComparisonModel } from "../results/model";
import type { MemberComparison, MemberStatus, PropertyDiff, PropertySection } from "../results/types";

export interface MemberRecord {
  name: string;
  status: MemberStatus;
  score: number;
  diffs: PropertyDiff[];
}

export interface SectionRecord {
  clusterId: string;
  name: string;
  score: number;
  matched: number;
  missing: number;
  extra: number;
  wrapperDiffs: PropertyDiff[];
  members: MemberRecord[];
  diffCount: number;
}

export interface Totals {
  matched: number;
  missing: number;
  extra: number;
  diffs: number;
  critical: number;
  other: number;
}

function memberRecord(member: MemberComparison): MemberRecord {
  const e = member.comparison?.expected_properties;
  const d = member.comparison?.delivered_properties;
  const corrected = member.comparison?.position_correction?.combined_score;
  return {
    name: firstFilled(e?.html_name, e?.element_name, e?.tag, d?.html_name, d?.element_name, d?.tag, member.exp_item_id, member.del_item_id) ?? "Unknown",
    status: member.status,
    score: typeof corrected === "number" ? corrected : member.status === "matched" ? 1 : 0,
    diffs: member.comparison?.property_diffs ?? [],
  };
}

function sectionRecord(model: ComparisonModel, section: PropertySection): SectionRecord {
  const cluster = model.files.clusters.find((c) => c.cluster_id === section.cluster_id);
  const wrapper = section.expected_section?.wrapper;
  const members = (section.member_comparisons ?? []).map(memberRecord);
  const wrapperDiffs = section.wrapper_diffs ?? [];
  return {
    clusterId: section.cluster_id,
    name: firstFilled(wrapper?.html_name, wrapper?.element_name, wrapper?.tag) ?? section.cluster_id,
    score: cluster?.combined_score ?? 0,
    matched: section.stats?.total_matched ?? 0,
    missing: section.stats?.total_missing ?? 0,
    extra: section.stats?.total_extra ?? 0,
    wrapperDiffs,
    members,
    diffCount: wrapperDiffs.length + members.reduce((n, m) => n + m.diffs.length, 0),
  };
}

/** One record per property section, worst score first. */
export function sectionRecords(model: ComparisonModel): SectionRecord[] {
  return (model.files.propertySections ?? []).map((s) => sectionRecord(model, s)).sort((a, b) => a.score - b.score);
}

/**
 * The summary's figures: the comparison's own counts of matches, missing and extra elements, and
 * every difference of every section split into critical and other.
 */
export function totalsOf(records: readonly SectionRecord[], counts: { matched: number; missing: number; extra: number }): Totals {
  const totals: Totals = { ...counts, diffs: 0, critical: 0, other: 0 };
  for (const record of records) {
    for (const diff of [...record.wrapperDiffs, ...record.members.flatMap((m) => m.diffs)]) {
      totals.diffs += 1;
      if (kCriticalKeys.has(diff.css_property)) totals.critical += 1;
      else totals.other += 1;
    }
  }
  return totals;
}

/** A section that matched well and lacks nothing gets no page of its own. */
export function hasOwnPage(record: SectionRecord): boolean {
  return !(record.diffCount === 0 && record.missing === 0 && record.extra === 0 && record.score >= 0.95);
}

export function reportFileName(reportName: string, now: number): string {
  return `comparison_${reportName}_${now}.pdf`;
}
