// The detail panel of a matched pair: components, property differences and parent context.
import { useState } from "react";
import { bandOf, kBandFill, orderElementDiffs, percentOf, textOf } from "../display";
import type { ElementProperties, Match, MemberComparison } from "../types";
import { ChildCard } from "./ChildCard";
import { DiffTable } from "./DiffTable";

const kParentRows: [string, keyof ElementProperties][] = [
  ["tag", "parent_tag"],
  ["name", "parent_name"],
  ["display", "parent_display"],
  ["gap", "parent_gap"],
  ["padding", "parent_padding"],
  ["align items", "parent_align_items"],
  ["justify content", "parent_justify_content"],
  ["width", "parent_width"],
  ["height", "parent_height"],
];

function Components({ side, props }: { side: string; props: ElementProperties | undefined }) {
  const children = props?.children_summary ?? [];
  if (children.length === 0) return null;
  return (
    <div>
      <h5 className="mb-1 text-xs font-semibold">
        {side} Components ({children.length})
      </h5>
      <div className="grid gap-1">
        {children.map((child, i) => (
          <ChildCard key={i} child={child} position={i + 1} />
        ))}
      </div>
    </div>
  );
}

function ParentContext({ expected, delivered }: { expected?: ElementProperties; delivered?: ElementProperties }) {
  const [open, setOpen] = useState(false);
  const rows = kParentRows
    .map(([label, key]) => [label, textOf(expected?.[key]), textOf(delivered?.[key])] as const)
    .filter(([, e, d]) => e !== "" || d !== "");
  return (
    <div>
      <button type="button" onClick={() => setOpen(!open)} className="text-sm font-semibold">
        {open ? "▾" : "▸"} Parent Context
      </button>
      {open && (
        <table className="w-full text-left text-xs">
          <thead className="text-[#8E8E93]">
            <tr>
              <th />
              <th>Expected Parent</th>
              <th>Delivered Parent</th>
            </tr>
          </thead>
          <tbody>
            {rows.map(([label, e, d]) => (
              <tr key={label} data-differs={e !== d ? "" : undefined} className={e !== d ? "text-[#AE2535]" : ""}>
                <td>{label}</td>
                <td>{e || "—"}</td>
                <td>{d || "—"}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

export function MatchPanel({ match, member }: { match: Match; member: MemberComparison | undefined }) {
  const band = bandOf(match.combined_score);
  const comparison = member?.comparison;
  const diffs = orderElementDiffs(comparison?.property_diffs ?? []);
  return (
    <div className="grid gap-3">
      <span className={`self-start rounded px-2 py-0.5 text-sm font-semibold text-white ${kBandFill[band]}`}>
        {percentOf(match.combined_score)} match
      </span>
      {!member && <p className="text-sm text-[#8E8E93]">Property comparison data not available for this item</p>}
      {member && (
        <>
          {((comparison?.expected_properties?.children_summary?.length ?? 0) > 0 ||
            (comparison?.delivered_properties?.children_summary?.length ?? 0) > 0) && (
            <section>
              <h4 className="text-sm font-semibold">Components</h4>
              <div className="grid grid-cols-2 gap-2">
                <Components side="Expected" props={comparison?.expected_properties} />
                <Components side="Delivered" props={comparison?.delivered_properties} />
              </div>
            </section>
          )}
          <section>
            <h4 className="text-sm font-semibold">Property Differences ({diffs.length})</h4>
            <DiffTable diffs={diffs} />
          </section>
          <ParentContext expected={comparison?.expected_properties} delivered={comparison?.delivered_properties} />
        </>
      )}
    </div>
  );
}
