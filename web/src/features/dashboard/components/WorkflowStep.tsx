// The three workflow steps in their tabs, each with its way back and forward.
import { CompareLayouts, type CompareItemsResponse } from "../../compare";
import { WebCapture } from "../../capture";
import { FigmaExtractor } from "../../import";
import type { TabId } from "../tabs";

export function WorkflowStep({
  tab,
  email,
  onNavigate,
  onResults,
}: {
  tab: TabId;
  email: string;
  onNavigate: (tab: TabId) => void;
  onResults: (reply: CompareItemsResponse) => void;
}) {
  if (tab === "figma") {
    return <FigmaExtractor userEmail={email} onNavigateBack={() => onNavigate("home")} onNavigateNext={() => onNavigate("web-capture")} />;
  }
  if (tab === "web-capture") {
    return (
      <WebCapture userEmail={email} onNavigateBack={() => onNavigate("figma")} onNavigateNext={() => onNavigate("layout-comparison")} />
    );
  }
  if (tab === "layout-comparison") {
    return (
      <CompareLayouts
        userEmail={email}
        onNavigateBack={() => onNavigate("web-capture")}
        onNavigateHome={() => onNavigate("home")}
        onNavigateToResults={onResults}
      />
    );
  }
  return null;
}
