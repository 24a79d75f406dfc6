// The workflow's third step: asking for the comparison.
export { CompareLayouts } from "./CompareLayouts";
export type { CompareLayoutsProps } from "./CompareLayouts";
export type { CompareItemsResponse } from "./comparisonStore";
