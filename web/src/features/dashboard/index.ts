// The dashboard feature: the start page's frame, tabs and projects, and the workflow's selection.
export { DashboardNew } from "./DashboardNew";
export { AppProvider, useAppContext } from "./AppContext";
export type { AppContextValue, ImageRecord } from "./AppContext";
export type { TabId } from "./tabs";
