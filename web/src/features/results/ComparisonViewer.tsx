// One finished comparison: the two images with the selection marked, the list of elements or
// sections, the detail panel of the selection, fix suggestions and renaming.
import { useCallback, useEffect, useRef, useState } from "react";
import type { NativeAzureBlobService } from "../../services/nativeAzureBlobService";
import { FixPromptBlock } from "./components/FixPromptBlock";
import { ListPanel, type Selection, type View } from "./components/ListPanel";
import { MatchPanel } from "./components/MatchPanel";
import { RenameField } from "./components/RenameField";
import { SectionPanel } from "./components/SectionPanel";
import { UnmatchedPanel } from "./components/UnmatchedPanel";
import { ImagePanes } from "./highlight/ImagePanes";
import { PreviewCard } from "./highlight/PreviewCard";
import type { ComparisonModel } from "./model";
import type { CompareItemsResponse } from "./types";
import { useComparison } from "./useComparison";
import { useFixPrompt } from "./useFixPrompt";
import { useRename, type Location } from "./useRename";
import { reportSelectionOf, useReport } from "./useReport";
import { useDownloadOutcome } from "../report";
import type { FixRequest } from "./fixPrompt";

export interface ComparisonViewerProps {
  comparisonResponse: CompareItemsResponse;
  blobService: NativeAzureBlobService;
  userEmail: string;
  onClose?: () => void;
}

function Spinner() {
  return <span className="mr-1 inline-block h-3 w-3 animate-spin rounded-full border-2 border-white border-t-transparent" />;
}

function DetailPanel({ model, selection, focused, onFocus }: { model: ComparisonModel; selection: Selection; focused: number | null; onFocus: (i: number | null, clickY?: number) => void }) {
  if (!selection) return null;
  if (selection.kind === "match") return <MatchPanel match={selection.match} member={model.propertyOfMatch(selection.match)} />;
  if (selection.kind === "section") return <SectionPanel model={model} cluster={selection.cluster} focused={focused} onFocus={onFocus} />;
  return <UnmatchedPanel kind={selection.kind} item={selection.item} />;
}

function fixRequestOf(view: View, selection: Selection, id: string, appUser: string): FixRequest | null {
  if (view === "items" && selection?.kind === "match") {
    const { expected_node_id, delivered_node_id } = selection.match;
    return { kind: "element", comparisonId: id, expectedId: expected_node_id, deliveredId: delivered_node_id, appUser };
  }
  if (view === "sections" && selection?.kind === "section") {
    return { kind: "section", comparisonId: id, clusterId: selection.cluster.cluster_id, appUser };
  }
  return null;
}

function Results({ model, location, props, onMoved }: { model: ComparisonModel; location: Location; props: ComparisonViewerProps; onMoved: (to: Location) => void }) {
  const [view, setView] = useState<View>("sections");
  const [selection, setSelection] = useState<Selection>(null);
  const [focused, setFocused] = useState<number | null>(null);
  const [card, setCard] = useState<{ clickY: number } | null>(null);
  const focus = useCallback((index: number | null, clickY?: number) => {
    setFocused(index);
    setCard(index !== null && clickY !== undefined ? { clickY } : null);
  }, []);
  const fix = useFixPrompt();
  const report = useReport();
  // The name field's text: the report is titled, footed and saved under it.
  const [shownName, setShownName] = useState(location.id);
  const saved = useDownloadOutcome();
  const rename = useRename(props.blobService, props.userEmail, location, onMoved);
  const select = useCallback(
    (next: Selection) => {
      setSelection(next);
      setFocused(null);
      setCard(null);
      fix.clear();
    },
    [fix],
  );
  const request = fixRequestOf(view, selection, location.id, props.userEmail);
  const focusedMember = selection?.kind === "section" && focused !== null ? model.sectionOf(selection.cluster.cluster_id)?.member_comparisons?.[focused] : undefined;

  return (
    <div className="flex flex-col gap-4" data-comparison-viewer="">
      <header className="flex flex-wrap items-center gap-2">
        <div className="mr-auto">
          <h2 className="text-xl font-semibold">Comparison Results</h2>
          <p className="text-sm text-[#8E8E93]">
            ID: <RenameField key={location.id} name={location.id} onShown={setShownName} onRename={(typed) => void rename(typed)} />
          </p>
        </div>
        <button
          type="button"
          disabled={fix.busy}
          onClick={() => request && void fix.generate(request)}
          className="rounded-md bg-[#AE2535] px-3 py-1.5 text-sm text-white disabled:opacity-60"
        >
          {fix.busy ? (
            <>
              <Spinner />
              Generating...
            </>
          ) : (
            "Generate Prompt Fix"
          )}
        </button>
        <button
          type="button"
          disabled={report.busy}
          onClick={() =>
            void report.generate({
              model,
              service: props.blobService,
              folder: location.folder,
              comparisonId: location.id,
              reportName: shownName,
              selection: reportSelectionOf(selection),
            })
          }
          className="rounded-md border border-[#AE2535] px-3 py-1.5 text-sm text-[#AE2535] disabled:opacity-60 dark:border-[#E45A6A] dark:text-[#E45A6A]"
        >
          {report.busy ? (
            <>
              <Spinner />
              Generating... <span data-report-progress="">{report.progress}%</span>
            </>
          ) : (
            "Generate PDF Report"
          )}
        </button>
      </header>
      {saved && (
        <p role="status" className="text-sm text-[#8E8E93]">
          {saved}
        </p>
      )}
      <div className="flex min-h-0 gap-4">
        <ImagePanes model={model} selection={selection} focused={focusedMember} />
        <ListPanel model={model} view={view} selection={selection} onView={setView} onSelect={select} />
      </div>
      <section className="rounded-xl border border-neutral-200 bg-white p-4 dark:border-neutral-800 dark:bg-neutral-900">
        {selection ? (
          <DetailPanel model={model} selection={selection} focused={focused} onFocus={focus} />
        ) : (
          <div className="text-center text-sm text-[#8E8E93]">
            <p>Select an {view === "items" ? "item" : "section"} to view details</p>
            <p>Click on any item in the list to highlight it in both images</p>
          </div>
        )}
        <FixPromptBlock error={fix.error} prompt={fix.prompt} onClose={props.onClose} />
      </section>
      {card && focusedMember && (
        <PreviewCard
          member={focusedMember}
          clickY={card.clickY}
          urls={{ expected: model.files.expectedUrl, delivered: model.files.deliveredUrl }}
          onGone={() => setCard(null)}
        />
      )}
    </div>
  );
}

export function ComparisonViewer(props: ComparisonViewerProps) {
  const { blob_prefix, comparison_id } = props.comparisonResponse;
  const [location, setLocation] = useState<Location>({ folder: blob_prefix, id: comparison_id });
  // Another comparison handed in starts over from its own folder.
  const handed = useRef({ blob_prefix, comparison_id });
  useEffect(() => {
    if (handed.current.blob_prefix === blob_prefix && handed.current.comparison_id === comparison_id) return;
    handed.current = { blob_prefix, comparison_id };
    setLocation({ folder: blob_prefix, id: comparison_id });
  }, [blob_prefix, comparison_id]);
  const state = useComparison(props.blobService, location.folder);

  if (state.kind === "loading") return <p className="p-8 text-center text-sm text-[#8E8E93]">Loading comparison data...</p>;
  if (state.kind === "error") {
    return (
      <div role="alert" className="flex flex-col items-center gap-3 p-8 text-center">
        <h2 className="text-lg font-semibold text-[#AE2535]">Error Loading Comparison</h2>
        <p className="text-sm">{state.message}</p>
        {props.onClose && (
          <button type="button" onClick={props.onClose} className="rounded border px-3 py-1 text-sm">
            Close
          </button>
        )}
      </div>
    );
  }
  return <Results key={location.folder} model={state.model} location={location} props={props} onMoved={setLocation} />;
}
