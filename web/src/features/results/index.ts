// The results feature: the viewer of one finished comparison and the display rules it shares
// with the PDF report.
export { ComparisonViewer } from "./ComparisonViewer";
export type { ComparisonViewerProps } from "./ComparisonViewer";
export { asCompareItemsResponse, type CompareItemsResponse } from "./types";
