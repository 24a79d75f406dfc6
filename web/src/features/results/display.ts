// Display rules shared by the viewer and the PDF report: score bands, severities, the order of
// property differences, value formatting and names.
import type { Item, PropertyDiff, Wrapper } from "./types";

export type Band = "green" | "amber" | "red";
export type Severity = "HIGH" | "MEDIUM" | "LOW";

// The bands' colours as text and as a fill; the brand red is the lighter accent in the dark theme,
// where the light theme's red would sink into the dark ground.
export const kBandText: Record<Band, string> = {
  green: "text-[#16A34A]",
  amber: "text-[#D97706]",
  red: "text-[#AE2535] dark:text-[#E45A6A]",
};
export const kBandFill: Record<Band, string> = {
  green: "bg-[#16A34A]",
  amber: "bg-[#D97706]",
  red: "bg-[#AE2535] dark:bg-[#E45A6A]",
};

export function bandOf(score: number): Band {
  if (score >= 0.9) return "green";
  if (score >= 0.7) return "amber";
  return "red";
}

export function percentOf(score: number): string {
  return `${Math.round(score * 100)}%`;
}

/** Layout, text and colour: the keys whose differences matter most. */
export const kCriticalKeys: ReadonlySet<string> = new Set([
  "x", "y", "width", "height", "text", "element_name", "html_name", "font-size", "color", "font-family",
  "font-weight", "background", "background-color", "border", "border-radius", "gap", "display",
]);

export const kNotSet = "(not set)";

export function severityOf(diff: PropertyDiff): Severity {
  if (kCriticalKeys.has(diff.css_property)) return "HIGH";
  if (diff.expected === kNotSet || diff.delivered === kNotSet) return "MEDIUM";
  return "LOW";
}

const kElementOrder = [
  "x", "y", "width", "height", "text", "element_name", "html_name", "font-size", "color", "font-family",
  "font-weight", "background", "background-color", "border", "border-radius", "gap", "padding", "margin",
  "display", "line-height", "text-align", "overflow", "max-width", "align-items", "flex-direction",
];
const kUnrankedRank = 50;
// A section wrapper's differences are ranked by the keys up to text-align only.
const kSectionKeyCount = 21;

function rankOf(key: string, keys: number): number {
  const index = kElementOrder.indexOf(key);
  return index >= 0 && index < keys ? index + 1 : kUnrankedRank;
}

function orderedBy(diffs: readonly PropertyDiff[], keys: number): PropertyDiff[] {
  // Array.prototype.sort is stable: ties keep the file's order.
  return [...diffs].sort((a, b) => rankOf(a.css_property, keys) - rankOf(b.css_property, keys));
}

export const orderElementDiffs = (diffs: readonly PropertyDiff[]) => orderedBy(diffs, kElementOrder.length);
export const orderSectionDiffs = (diffs: readonly PropertyDiff[]) => orderedBy(diffs, kSectionKeyCount);

/** A value from outside shown as text: strings as they are, anything else as its JSON text. */
export function textOf(value: unknown): string {
  if (typeof value === "string") return value;
  if (value === undefined || value === null) return "";
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

export function cut(text: string, length: number): string {
  return text.length > length ? `${text.slice(0, length)}…` : text;
}

const kExponentNumber = /(\d+(?:\.\d+)?e[+-]?\d+)(px|rem|em|%)?/gi;
const kMaxShown = 9999;

function plainNumber(n: number): string {
  return Number.isInteger(n) ? String(n) : n.toFixed(2);
}

/** A property value for display: long values cut, exponent-form numbers written plainly. */
export function formatValue(raw: unknown): string {
  const value = textOf(raw);
  if (value === "" || value === "—" || value === kNotSet) return value;
  const shown = cut(value, 60);
  return shown.replace(kExponentNumber, (_all, number: string, unit: string | undefined) => {
    const n = Number(number);
    if (n >= kMaxShown) return `${kMaxShown}${unit ?? "px"} (max)`;
    return `${plainNumber(n)}${unit ?? ""}`;
  });
}

const filled = (value: unknown): value is string => typeof value === "string" && value !== "";

export function firstFilled(...values: unknown[]): string | undefined {
  return values.find(filled) as string | undefined;
}

export function itemName(item: Item): string {
  return firstFilled(item.html_name, item.element_name, item.type) ?? item.id;
}

export function wrapperName(wrapper: Wrapper | undefined, clusterId: string): string {
  return firstFilled(wrapper?.html_name, wrapper?.element_name, wrapper?.tag) ?? clusterId;
}

/** "x,y · w×h" with rounded numbers. */
export function geometryOf(box: { x?: number; y?: number; width?: number; height?: number }): string {
  const r = (n: number | undefined) => Math.round(n ?? 0);
  return `${r(box.x)},${r(box.y)} · ${r(box.width)}×${r(box.height)}`;
}
