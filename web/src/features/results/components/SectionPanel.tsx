// The detail panel of a section: its counts, its members (one can be focused), and the
// differences of the focused member or of the section's wrapper.
import { cut, firstFilled, geometryOf, orderSectionDiffs, textOf } from "../display";
import { sectionCounts, type ComparisonModel } from "../model";
import type { AssociationItem, Cluster, Item, MemberComparison, PropertySection } from "../types";
import { DiffTable } from "./DiffTable";
import { StatusBadge } from "./ScoreBadge";

function Tile({ label, value }: { label: string; value: number }) {
  return (
    <div className="rounded border border-neutral-200 p-2 text-center dark:border-neutral-800">
      <div className="text-lg font-semibold">{value}</div>
      <div className="text-xs text-[#8E8E93]">{label}</div>
    </div>
  );
}

function memberSide(member: MemberComparison, side: "expected" | "delivered", position: number) {
  const props = side === "expected" ? member.comparison?.expected_properties : member.comparison?.delivered_properties;
  const id = side === "expected" ? member.exp_item_id : member.del_item_id;
  return {
    tag: textOf(props?.tag),
    name: firstFilled(props?.html_name, props?.element_name, id) ?? `Component ${position}`,
    text: cut(textOf(props?.text), 30),
  };
}

function MemberCell({ member, side, position }: { member: MemberComparison; side: "expected" | "delivered"; position: number }) {
  if (side === "expected" && member.status === "extra") return <span className="text-[#8E8E93]">— N/A —</span>;
  if (side === "delivered" && member.status === "missing") return <span className="text-[#8E8E93]">— Missing —</span>;
  const { tag, name, text } = memberSide(member, side, position);
  return (
    <span>
      {tag && <span className="text-[#8E8E93]">&lt;{tag}&gt; </span>}
      {name}
      {text && <span className="text-[#8E8E93]"> "{text}"</span>}
    </span>
  );
}

function Members({
  members,
  focused,
  onFocus,
}: {
  members: MemberComparison[];
  focused: number | null;
  onFocus: (index: number | null, clickY?: number) => void;
}) {
  return (
    <section>
      <h4 className="text-sm font-semibold">Components ({members.length})</h4>
      <p className="text-xs text-[#8E8E93]">Select a component to view its differences</p>
      <ul className="grid gap-1 text-xs">
        {members.map((member, i) => (
          <li key={i}>
            <button
              type="button"
              data-member={i}
              onClick={(e) => onFocus(focused === i ? null : i, e.clientY)}
              className={`grid w-full grid-cols-[2rem_auto_1fr_1fr_auto] gap-2 rounded p-1 text-left ${focused === i ? "outline outline-2 outline-[#AE2535]" : ""}`}
            >
              <span>{i + 1}</span>
              <span>{member.status !== "matched" && <StatusBadge status={member.status} />}</span>
              <MemberCell member={member} side="expected" position={i + 1} />
              <MemberCell member={member} side="delivered" position={i + 1} />
              <span>{member.comparison?.property_diffs?.length || ""}</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function Differences({ section, focused, onFocus }: { section: PropertySection; focused: number | null; onFocus: (i: null) => void }) {
  const member = focused === null ? undefined : section.member_comparisons?.[focused];
  if (member) {
    const props = member.comparison?.expected_properties;
    const title = firstFilled(props?.html_name, props?.element_name, props?.tag) ?? "Component";
    const diffs = orderSectionDiffs(member.comparison?.property_diffs ?? []);
    return (
      <section>
        <button type="button" onClick={() => onFocus(null)} className="text-xs text-[#AE2535]">
          ← Back to Wrapper
        </button>
        {diffs.length === 0 ? (
          <p className="text-sm text-[#8E8E93]">No property differences for this component</p>
        ) : (
          <>
            <h4 className="text-sm font-semibold">
              {title} Differences ({diffs.length})
            </h4>
            <DiffTable diffs={diffs} />
          </>
        )}
      </section>
    );
  }
  const diffs = orderSectionDiffs(section.wrapper_diffs ?? []);
  if (diffs.length === 0) return null;
  return (
    <section>
      <h4 className="text-sm font-semibold">Section Wrapper Differences ({diffs.length})</h4>
      <DiffTable diffs={diffs} />
    </section>
  );
}

function UnmatchedList({ title, ids, found }: { title: string; ids: string[]; found: (id: string) => AssociationItem | Item | undefined }) {
  return (
    <section>
      <h4 className="text-sm font-semibold">
        {title} ({ids.length})
      </h4>
      <ul className="text-xs">
        {ids.map((id) => {
          const item = found(id) ?? { id };
          const tag = textOf(item.tag);
          return (
            <li key={id}>
              {tag && <span className="text-[#8E8E93]">&lt;{tag}&gt; </span>}
              {firstFilled(item.html_name, item.element_name, item.type) ?? id}
              {item.text !== undefined && <span> "{cut(textOf(item.text), 50)}"</span>}
              <span className="text-[#8E8E93]">
                {" "}
                pos: {geometryOf(item).replace(" · ", " · size: ")}
              </span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

export function SectionPanel({
  model,
  cluster,
  focused,
  onFocus,
}: {
  model: ComparisonModel;
  cluster: Cluster;
  focused: number | null;
  onFocus: (index: number | null, clickY?: number) => void;
}) {
  const section = model.sectionOf(cluster.cluster_id);
  const counts = sectionCounts(cluster, section);
  const association = model.associationOf(cluster);
  const fromAssociation = (list: AssociationItem[] | undefined, fallback: Map<string, Item>) => (id: string) =>
    list?.find((item) => item.id === id) ?? fallback.get(id);
  return (
    <div className="grid gap-3">
      <div className="grid grid-cols-5 gap-2">
        <Tile label="Expected" value={cluster.stats?.total_expected ?? 0} />
        <Tile label="Delivered" value={cluster.stats?.total_delivered ?? 0} />
        <Tile label="Matched" value={counts.matched} />
        <Tile label="Missing" value={counts.missing} />
        <Tile label="Extra" value={counts.extra} />
      </div>
      {section ? (
        <>
          <Members members={section.member_comparisons ?? []} focused={focused} onFocus={onFocus} />
          <Differences section={section} focused={focused} onFocus={onFocus} />
        </>
      ) : (
        <>
          <UnmatchedList
            title="Missing Elements"
            ids={cluster.missing_member_ids ?? []}
            found={fromAssociation(association?.expected_items, model.expectedById)}
          />
          <UnmatchedList
            title="Extra Elements"
            ids={cluster.extra_member_ids ?? []}
            found={fromAssociation(association?.delivered_items, model.deliveredById)}
          />
        </>
      )}
    </div>
  );
}
