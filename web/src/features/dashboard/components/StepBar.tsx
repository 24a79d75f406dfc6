// The workflow's step bar on the three step tabs: the step's title, the three step buttons and
// the progress line under them.
import type { TabId } from "../tabs";

type StepTab = "figma" | "web-capture" | "layout-comparison";

const kHeadings: Record<StepTab, [string, string]> = {
  figma: ["Import from Figma", "Import a figma frame or select from the library."],
  "web-capture": ["Capture your website", "Enter a URL and capture a screenshot matching your Figma frame dimensions."],
  "layout-comparison": ["Compare layouts", "Review the selected images and compare layouts."],
};

const kOrder: StepTab[] = ["figma", "web-capture", "layout-comparison"];

export function isStepTab(tab: TabId): tab is StepTab {
  return (kOrder as TabId[]).includes(tab);
}

function StepButton({
  label,
  current,
  disabled,
  faded,
  onClick,
}: {
  label: string;
  current: boolean;
  disabled: boolean;
  faded: boolean;
  onClick: () => void;
}) {
  const colour = current ? "text-[#AE2535] dark:text-[#E45A6A]" : "text-[#8E8E93]";
  return (
    <button
      type="button"
      disabled={disabled}
      aria-current={current ? "step" : undefined}
      onClick={onClick}
      className={`w-24 text-center text-sm font-medium ${colour} ${faded ? "opacity-50" : ""} disabled:cursor-not-allowed`}
    >
      {label}
    </button>
  );
}

function Circle({ lit }: { lit: boolean }) {
  return (
    <span
      data-lit={lit}
      className={`h-3 w-3 shrink-0 rounded-full border-2 ${lit ? "border-[#AE2535] bg-[#AE2535] dark:border-[#E45A6A] dark:bg-[#E45A6A]" : "border-[#8E8E93] bg-transparent"}`}
    />
  );
}

function Line({ lit }: { lit: boolean }) {
  return <span data-lit={lit} className={`h-0.5 w-[84px] ${lit ? "bg-[#AE2535] dark:bg-[#E45A6A]" : "bg-[#8E8E93]/40"}`} />;
}

export function StepBar({
  tab,
  hasDesign,
  hasCapture,
  onNavigate,
}: {
  tab: StepTab;
  hasDesign: boolean;
  hasCapture: boolean;
  onNavigate: (tab: TabId) => void;
}) {
  const [title, subtitle] = kHeadings[tab];
  const step = kOrder.indexOf(tab);
  const canCompare = hasDesign && hasCapture;
  return (
    <div className="flex items-center justify-between border-b border-neutral-200 px-8 py-4 dark:border-neutral-800">
      <div>
        <h1 className="text-xl font-semibold">{title}</h1>
        <p className="text-sm text-[#8E8E93]">{subtitle}</p>
      </div>
      <div className="flex flex-col items-center gap-2" aria-label="Workflow steps">
        <div className="flex">
          <StepButton label="Import" current={tab === "figma"} disabled={false} faded={false} onClick={() => onNavigate("figma")} />
          <StepButton
            label="Capture"
            current={tab === "web-capture"}
            disabled={!hasDesign && tab === "figma"}
            faded={!hasDesign && tab === "figma"}
            onClick={() => hasDesign && onNavigate("web-capture")}
          />
          <StepButton
            label="Compare"
            current={tab === "layout-comparison"}
            disabled={!canCompare}
            faded={!canCompare && tab !== "layout-comparison"}
            onClick={() => canCompare && onNavigate("layout-comparison")}
          />
        </div>
        <div className="flex items-center" aria-hidden="true">
          <Circle lit />
          <Line lit={step >= 1} />
          <Circle lit={step >= 1} />
          <Line lit={step >= 2} />
          <Circle lit={step >= 2} />
        </div>
      </div>
    </div>
  );
}
