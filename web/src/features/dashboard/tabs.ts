// The dashboard's tabs and what of them survives a reload: the current tab and the last
// comparison reply, both in session storage. Storage that cannot be read or written is ignored.

export type TabId = "home" | "figma" | "web-capture" | "layout-comparison" | "comparison-results";

const kTabs: readonly TabId[] = ["home", "figma", "web-capture", "layout-comparison", "comparison-results"];
const kTabKey = "activeTab";
const kComparisonKey = "compareItemsResponse";

export function readStoredTab(): TabId {
  try {
    const stored = sessionStorage.getItem(kTabKey);
    return kTabs.includes(stored as TabId) ? (stored as TabId) : "home";
  } catch {
    return "home";
  }
}

export function storeTab(tab: TabId): void {
  try {
    sessionStorage.setItem(kTabKey, tab);
  } catch {
    // Losing the tab on reload is all that happens.
  }
}

/** The last comparison reply kept by the comparison step, or null. */
export function readStoredComparison(): unknown {
  try {
    const text = sessionStorage.getItem(kComparisonKey);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}
