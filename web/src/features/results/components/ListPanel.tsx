// The list beside the images: every element (items view) or every section (sections view).
import { cut, firstFilled, geometryOf, itemName, textOf, wrapperName } from "../display";
import { sectionCounts, sectionDiffCount, type ComparisonModel, type ListEntry } from "../model";
import type { Cluster, Item, Match } from "../types";
import { ScorePercent, StatusBadge } from "./ScoreBadge";
import { VirtualRows } from "./VirtualRows";

export type View = "sections" | "items";
export type Selection =
  | { kind: "match"; match: Match }
  | { kind: "section"; cluster: Cluster }
  | { kind: "missing"; item: Item }
  | { kind: "extra"; item: Item }
  | null;

export function isSelected(selection: Selection, entry: ListEntry | Cluster): boolean {
  if (!selection) return false;
  if ("cluster_id" in entry) return selection.kind === "section" && selection.cluster === entry;
  if (entry.kind === "matched") return selection.kind === "match" && selection.match === entry.match;
  return selection.kind === entry.kind && selection.item === entry.item;
}

function matchSideName(model: ComparisonModel, match: Match, side: "expected" | "delivered"): string {
  const props = model.propertyOfMatch(match)?.comparison?.[side === "expected" ? "expected_properties" : "delivered_properties"];
  const text = side === "expected" ? match.expected_text : match.delivered_text;
  const id = side === "expected" ? match.expected_node_id : match.delivered_node_id;
  return firstFilled(props?.html_name, props?.element_name, typeof text === "string" ? text.slice(0, 30) : undefined) ?? id;
}

function UnmatchedCell({ item }: { item: Item }) {
  return (
    <span className="min-w-0">
      <span className="font-medium">{itemName(item)}</span>
      {item.text !== undefined && <span className="text-[#8E8E93]"> "{cut(textOf(item.text), 30)}"</span>}
      <span className="block text-[#8E8E93]">{geometryOf(item)}</span>
    </span>
  );
}

function ItemRow({ model, entry, position }: { model: ComparisonModel; entry: ListEntry; position: number }) {
  const empty = (text: string) => <span className="text-[#8E8E93]">{text}</span>;
  if (entry.kind === "missing") {
    return (
      <>
        <span>#{position}</span>
        <span><StatusBadge status="missing" /> <UnmatchedCell item={entry.item} /></span>
        <span><ScorePercent score={0} /></span>
        {empty("— Not delivered —")}
      </>
    );
  }
  if (entry.kind === "extra") {
    return (
      <>
        <span>#{position}</span>
        {empty("— Not expected —")}
        <span><ScorePercent score={0} /></span>
        <span><StatusBadge status="extra" /> <UnmatchedCell item={entry.item} /></span>
      </>
    );
  }
  const diffs = model.propertyOfMatch(entry.match)?.comparison?.property_diffs?.length ?? 0;
  return (
    <>
      <span>#{position}</span>
      <span className="min-w-0 truncate">{matchSideName(model, entry.match, "expected")}</span>
      <span>
        <ScorePercent score={entry.match.combined_score} />
        {diffs > 0 && <span className="ml-1 text-[#8E8E93]" data-diff-count="">{diffs}</span>}
      </span>
      <span className="min-w-0 truncate">{matchSideName(model, entry.match, "delivered")}</span>
    </>
  );
}

function SectionRow({ model, cluster }: { model: ComparisonModel; cluster: Cluster }) {
  const section = model.sectionOf(cluster.cluster_id);
  const counts = sectionCounts(cluster, section);
  const diffs = sectionDiffCount(section);
  return (
    <>
      <span className="min-w-0">
        <span className="block truncate font-medium">{wrapperName(section?.expected_section?.wrapper, cluster.cluster_id)}</span>
        <span className="text-[#8E8E93]">
          {counts.matched} matched{counts.missing > 0 && ` · ${counts.missing} missing`}
        </span>
      </span>
      <span>
        <ScorePercent score={cluster.combined_score} />
        {diffs > 0 && <span className="ml-1 text-[#8E8E93]" data-diff-count="">{diffs}</span>}
      </span>
      <span className="min-w-0">
        <span className="block truncate font-medium">{wrapperName(section?.delivered_section?.wrapper, cluster.cluster_id)}</span>
        {counts.extra > 0 && <span className="text-[#8E8E93]">{counts.extra} extra</span>}
      </span>
    </>
  );
}

const rowClass = (selected: boolean, columns: string) =>
  `grid w-full ${columns} items-center gap-2 rounded border px-2 py-1.5 text-left text-xs ` +
  (selected ? "border-[#AE2535] outline outline-2 outline-[#AE2535]" : "border-transparent hover:bg-neutral-100 dark:hover:bg-neutral-800");

function summaryLine(model: ComparisonModel): string {
  const missing = model.files.missingIds.length;
  const extra = model.files.extraIds.length;
  let line = `${model.entries.length} total · ${model.files.matches.length} matched`;
  if (missing > 0) line += ` · ${missing} missing`;
  if (extra > 0) line += ` · ${extra} extra`;
  return line;
}

export function ListPanel({
  model,
  view,
  selection,
  onView,
  onSelect,
}: {
  model: ComparisonModel;
  view: View;
  selection: Selection;
  onView: (view: View) => void;
  onSelect: (selection: Selection) => void;
}) {
  const items = view === "items";
  const count = items ? model.entries.length : model.sections.length;
  const columns = items ? "grid-cols-[2.5rem_1fr_3.5rem_1fr]" : "grid-cols-[1fr_3.5rem_1fr]";
  const select = (index: number) => {
    if (!items) return onSelect({ kind: "section", cluster: model.sections[index] });
    const entry = model.entries[index];
    if (entry.kind === "matched") onSelect({ kind: "match", match: entry.match });
    else onSelect(entry.kind === "missing" ? { kind: "missing", item: entry.item } : { kind: "extra", item: entry.item });
  };
  return (
    <aside className="flex min-h-0 w-[420px] shrink-0 flex-col rounded-xl border border-neutral-200 bg-white p-3 dark:border-neutral-800 dark:bg-neutral-900">
      <div className="mb-2 flex items-start justify-between">
        <div>
          <h3 className="font-semibold">{items ? "All Elements" : "Matched Sections"}</h3>
          <p className="text-xs text-[#8E8E93]">{items ? summaryLine(model) : `${model.sections.length} sections`}</p>
        </div>
        <button type="button" onClick={() => onView(items ? "sections" : "items")} className="rounded border px-2 py-1 text-xs">
          {items ? "Sections" : "Items"}
        </button>
      </div>
      <div className={`grid ${columns} gap-2 px-2 text-xs font-semibold text-[#8E8E93]`}>
        {items && <span />}
        <span>{items ? "Expected" : `Expected (${model.sections.length})`}</span>
        <span />
        <span>{items ? "Delivered" : `Delivered (${model.sections.length})`}</span>
      </div>
      {count === 0 ? (
        <p className="p-4 text-center text-sm text-[#8E8E93]">{items ? "No elements found" : "No sections found"}</p>
      ) : (
        <VirtualRows
          count={count}
          rowHeight={items ? 52 : 48}
          renderRow={(index) => {
            const entry = items ? model.entries[index] : model.sections[index];
            return (
              <button
                type="button"
                data-row={index}
                aria-pressed={isSelected(selection, entry)}
                onClick={() => select(index)}
                className={rowClass(isSelected(selection, entry), columns)}
              >
                {items ? (
                  <ItemRow model={model} entry={model.entries[index]} position={index + 1} />
                ) : (
                  <SectionRow model={model} cluster={model.sections[index]} />
                )}
              </button>
            );
          }}
        />
      )}
    </aside>
  );
}
