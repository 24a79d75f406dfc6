// The detail panel of an element found on one side only.
import { itemName, textOf } from "../display";
import type { Item } from "../types";

const kFixedKeys = ["id", "x", "y", "width", "height", "text", "type", "html_name", "element_name"];
const kSentences = {
  missing: "This element was found in the expected design but has no matching counterpart in the delivered version.",
  extra: "This element was found in the delivered version but has no matching counterpart in the expected design.",
};

function propertyRows(item: Item): [string, string][] {
  const rows: [string, string][] = (["x", "y", "width", "height"] as const).map((k) => [
    k,
    typeof item[k] === "number" ? String(Math.round(item[k] as number)) : textOf(item[k]),
  ]);
  for (const key of ["text", "type", "html_name", "element_name"]) {
    if (item[key] !== undefined && item[key] !== null) rows.push([key, textOf(item[key])]);
  }
  for (const [key, value] of Object.entries(item)) {
    if (!kFixedKeys.includes(key) && value !== null && value !== undefined) rows.push([key, textOf(value)]);
  }
  return rows;
}

export function UnmatchedPanel({ kind, item }: { kind: "missing" | "extra"; item: Item }) {
  const rows = propertyRows(item);
  return (
    <div className="grid gap-3 text-sm">
      <h4 className="font-semibold">
        {kind === "missing" ? "Missing Element" : "Extra Element"}: {itemName(item)}
      </h4>
      <span className="self-start rounded bg-[#AE2535] px-2 py-0.5 font-semibold text-white">0% match</span>
      <p>{kSentences[kind]}</p>
      <div>
        <h5 className="text-xs font-semibold">Element ID</h5>
        <code>{item.id}</code>
      </div>
      <section>
        <h5 className="text-xs font-semibold">Element Properties ({rows.length} properties)</h5>
        <table className="w-full text-left text-xs">
          <thead className="text-[#8E8E93]">
            <tr>
              <th>Property</th>
              <th>{kind === "missing" ? "Expected Value" : "Delivered Value"}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map(([key, value]) => (
              <tr key={key}>
                <td>{key}</td>
                <td className="break-all">{value}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
      {item.text !== undefined && item.text !== null && (
        <section>
          <h5 className="text-xs font-semibold">Text Content</h5>
          <p className="whitespace-pre-wrap">{textOf(item.text)}</p>
        </section>
      )}
    </div>
  );
}
