// One child of a compared element, as the engine summarised it.
import { cut, firstFilled, textOf } from "../display";
import type { ChildSummary } from "../types";

const kChips: [string, (c: ChildSummary) => unknown][] = [
  ["color", (c) => c.color],
  ["font-size", (c) => c.font_size],
  ["font-weight", (c) => c.font_weight],
  ["font-family", (c) => c.font_family],
  ["background", (c) => c.background ?? c.background_color],
  ["border", (c) => c.border],
  ["radius", (c) => c.border_radius],
  ["display", (c) => c.display],
  ["gap", (c) => c.gap],
  ["padding", (c) => c.padding],
];

const present = (v: unknown) => v !== undefined && v !== null && v !== "";

export function ChildCard({ child, position }: { child: ChildSummary; position: number }) {
  const name = cut(firstFilled(child.name, child.tag) ?? `Component ${position}`, 60);
  const geometry = (["x", "y", "width", "height"] as const).filter((k) => typeof child[k] === "number");
  const labels = { x: "x:", y: "y:", width: "w:", height: "h:" };
  return (
    <div className="rounded border border-neutral-200 p-2 text-xs dark:border-neutral-800">
      <div className="font-medium">
        {child.tag && <span className="text-[#8E8E93]">&lt;{textOf(child.tag)}&gt; </span>}
        {name}
      </div>
      {geometry.length > 0 && (
        <div className="text-[#8E8E93]">
          {geometry.map((k) => `${labels[k]} ${Math.round(child[k] as number)}`).join(" ")}
        </div>
      )}
      {present(child.text) && <div>"{cut(textOf(child.text), 100)}"</div>}
      <div className="mt-1 flex flex-wrap gap-1">
        {kChips
          .filter(([, read]) => present(read(child)))
          .map(([label, read]) => (
            <span key={label} className="rounded bg-neutral-100 px-1 dark:bg-neutral-800">
              {label}: {cut(textOf(read(child)), 30)}
            </span>
          ))}
      </div>
      {present(child.class) && <div className="text-[#8E8E93]">.{cut(textOf(child.class), 60)}</div>}
    </div>
  );
}
