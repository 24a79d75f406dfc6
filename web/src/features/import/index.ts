// The workflow's first step: design import.
export { FigmaExtractor } from "./FigmaExtractor";
export type { FigmaExtractorProps } from "./FigmaExtractor";
