// The records of a comparison's result folder as the engine writes them. Every box is in pixels of
// that side's full-size image. Fields are optional where older folders may lack them.

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Item extends Partial<Box> {
  id: string;
  text?: string;
  type?: string;
  html_name?: string;
  element_name?: string;
  [key: string]: unknown;
}

export interface Match {
  expected_node_id: string;
  delivered_node_id: string;
  combined_score: number;
  expected_text?: string;
  delivered_text?: string;
}

export interface ClusterStats {
  total_expected: number;
  total_delivered: number;
  total_matched: number;
  total_missing: number;
  total_extra: number;
}

export interface Cluster {
  cluster_id: string;
  combined_score: number;
  expected_bbox?: Box;
  delivered_bbox?: Box;
  stats?: Partial<ClusterStats>;
  missing_member_ids?: string[];
  extra_member_ids?: string[];
}

export interface PropertyDiff {
  property: string;
  css_property: string;
  expected: unknown;
  delivered: unknown;
}

export interface ChildSummary {
  name?: string;
  tag?: string;
  text?: string;
  class?: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  color?: string;
  font_size?: string;
  font_weight?: string;
  font_family?: string;
  background?: string;
  background_color?: string;
  border?: string;
  border_radius?: string;
  display?: string;
  gap?: string;
  padding?: string;
}

export interface ElementProperties extends Partial<Box> {
  html_name?: string;
  element_name?: string;
  tag?: string;
  text?: string;
  children_summary?: ChildSummary[];
  parent_tag?: string;
  parent_name?: string;
  parent_display?: string;
  parent_gap?: string;
  parent_padding?: string;
  parent_align_items?: string;
  parent_justify_content?: string;
  parent_width?: unknown;
  parent_height?: unknown;
}

export type MemberStatus = "matched" | "missing" | "extra";

export interface MemberComparison {
  exp_item_id: string;
  del_item_id: string;
  status: MemberStatus;
  comparison?: {
    expected_properties?: ElementProperties;
    delivered_properties?: ElementProperties;
    property_diffs?: PropertyDiff[];
    position_correction?: { combined_score?: number };
  };
}

export interface Wrapper {
  html_name?: string;
  element_name?: string;
  tag?: string;
}

export interface PropertySection {
  cluster_id: string;
  expected_section?: { wrapper?: Wrapper };
  delivered_section?: { wrapper?: Wrapper };
  wrapper_diffs?: PropertyDiff[];
  member_comparisons?: MemberComparison[];
  stats?: { total_matched?: number; total_missing?: number; total_extra?: number };
}

export interface AssociationItem extends Partial<Box> {
  id: string;
  type?: string;
  html_name?: string;
  element_name?: string;
  tag?: string;
  text?: string;
}

export interface Association {
  section_id?: string;
  cluster_id?: string;
  expected_items?: AssociationItem[];
  delivered_items?: AssociationItem[];
}

/** The reply of the comparison request; only the folder and the id are read here. */
export interface CompareItemsResponse {
  status?: string;
  comparison_id: string;
  blob_prefix: string;
  api_version?: string;
}

/** The stored reply as the viewer can open it, or null when it names no folder. */
export function asCompareItemsResponse(value: unknown): CompareItemsResponse | null {
  if (!value || typeof value !== "object") return null;
  const { comparison_id, blob_prefix } = value as Record<string, unknown>;
  if (typeof comparison_id !== "string" || typeof blob_prefix !== "string") return null;
  return { ...(value as CompareItemsResponse), comparison_id, blob_prefix };
}

/** The parsed result files of one folder. The last two files are optional. */
export interface ComparisonFiles {
  expectedUrl: string;
  deliveredUrl: string;
  matches: Match[];
  clusters: Cluster[];
  missingIds: string[];
  extraIds: string[];
  expectedItems: Item[];
  deliveredItems: Item[];
  propertySections: PropertySection[] | null;
  associations: Association[] | null;
}
