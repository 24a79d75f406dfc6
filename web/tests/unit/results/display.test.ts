import { describe, expect, it } from "vitest";
import {
  bandOf, formatValue, itemName, orderElementDiffs, orderSectionDiffs, percentOf, severityOf, textOf, wrapperName,
} from "../../../src/features/results/display";

const diff = (css_property: string, expected = "1px", delivered = "2px") => ({ property: css_property, css_property, expected, delivered });

describe("score bands", () => {
  it.each([
    [0.69, "red", "69%"],
    [0.7, "amber", "70%"],
    [0.895, "amber", "90%"],
    [0.9, "green", "90%"],
    [1, "green", "100%"],
    [0, "red", "0%"],
  ])("%s is %s and shows %s", (score, band, percent) => {
    expect(bandOf(score)).toBe(band);
    expect(percentOf(score)).toBe(percent);
  });
});

describe("severity", () => {
  it.each([
    [diff("font-size"), "HIGH"],
    [diff("border-radius", "(not set)", "4px"), "HIGH"],
    [diff("padding", "(not set)", "4px"), "MEDIUM"],
    [diff("line-height", "20px", "(not set)"), "MEDIUM"],
    [diff("padding"), "LOW"],
    [diff("box-shadow"), "LOW"],
  ])("%o is %s", (d, severity) => expect(severityOf(d)).toBe(severity));
});

describe("ordering of differences", () => {
  const keys = ["box-shadow", "text-align", "padding", "flex-direction", "color", "x", "z-index"];
  it("ranks the element keys and keeps file order among the rest", () => {
    expect(orderElementDiffs(keys.map((k) => diff(k))).map((d) => d.css_property)).toEqual([
      "x", "color", "padding", "text-align", "flex-direction", "box-shadow", "z-index",
    ]);
  });
  it("ranks a section wrapper's keys only up to text-align", () => {
    expect(orderSectionDiffs(keys.map((k) => diff(k))).map((d) => d.css_property)).toEqual([
      "x", "color", "padding", "text-align", "box-shadow", "flex-direction", "z-index",
    ]);
  });
});

describe("value formatting", () => {
  it.each([
    ["1.2e+04px", "9999px (max)"],
    ["1e4", "9999px (max)"],
    ["1.5e+2", "150"],
    ["2.345e+1rem", "23.45rem"],
    ["5e-1em", "0.50em"],
    ["(not set)", "(not set)"],
    ["—", "—"],
    ["", ""],
    ["16px", "16px"],
    ["a".repeat(70), `${"a".repeat(60)}…`],
    [["a", "b"], '["a","b"]'],
    [{ msg: "x" }, '{"msg":"x"}'],
  ])("%j shows %j", (raw, shown) => expect(formatValue(raw)).toBe(shown));
});

describe("names and outside text", () => {
  it("falls back through the name chain", () => {
    expect(itemName({ id: "e1", html_name: "", element_name: "Title", type: "TEXT" })).toBe("Title");
    expect(itemName({ id: "e1", type: "TEXT" })).toBe("TEXT");
    expect(itemName({ id: "e1" })).toBe("e1");
    expect(wrapperName({ html_name: "", element_name: "", tag: "section" }, "c1")).toBe("section");
    expect(wrapperName(undefined, "c1")).toBe("c1");
  });
  it("writes anything that is not a string as its JSON text", () => {
    expect(textOf([{ loc: ["body"], msg: "field required" }])).toBe('[{"loc":["body"],"msg":"field required"}]');
    expect(textOf(null)).toBe("");
    expect(textOf(12)).toBe("12");
  });
});
