// A table of property differences; every value arrives from outside and is shown as text.
import { formatValue, severityOf } from "../display";
import type { PropertyDiff } from "../types";

const kSeverityText = { HIGH: "text-[#AE2535] dark:text-[#E45A6A]", MEDIUM: "text-[#D97706]", LOW: "text-[#8E8E93]" } as const;

export function DiffTable({ diffs }: { diffs: readonly PropertyDiff[] }) {
  return (
    <table className="w-full text-left text-xs">
      <thead className="text-[#8E8E93]">
        <tr>
          <th className="py-1">Property</th>
          <th>Expected</th>
          <th>Delivered</th>
          <th>Severity</th>
        </tr>
      </thead>
      <tbody>
        {diffs.map((diff, index) => {
          const severity = severityOf(diff);
          return (
            <tr key={index} className="border-t border-neutral-200 dark:border-neutral-800">
              <td className="py-1">
                {formatValue(diff.property)} <span className="text-[#8E8E93]">{formatValue(diff.css_property)}</span>
              </td>
              <td>{formatValue(diff.expected)}</td>
              <td>{formatValue(diff.delivered)}</td>
              <td className={`font-semibold ${kSeverityText[severity]}`}>
                {severity}
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
