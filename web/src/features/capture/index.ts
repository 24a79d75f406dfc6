// The workflow's second step: capturing the built page.
export { WebCapture } from "./WebCapture";
export type { WebCaptureProps } from "./WebCapture";
