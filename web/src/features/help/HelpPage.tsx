// The page /help: fixed help entries in three sections, a search field and a support card. The
// page applies the stored theme and re-reads it when the user comes back to it; it never stores one.
import { useState } from "react";
import { Card, SecondaryPageFrame } from "../../app/SecondaryPageFrame";
import { useStoredTheme } from "../dashboard/theme";
import { kHelpEntries, kHelpSections, type HelpEntry, type HelpSectionId } from "./helpEntries";

function SearchField({ value, onChange }: { value: string; onChange: (text: string) => void }) {
  return (
    <label className="relative block w-[288px]">
      <span aria-hidden="true" className="absolute left-3 top-1/2 -translate-y-1/2 text-[#8E8E93]">
        ⌕
      </span>
      <input
        type="search"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        placeholder="Search help articles..."
        aria-label="Search help articles"
        className="w-full rounded-lg border border-[#EAEAF6] bg-[#F9F9F9] py-2 pl-9 pr-3 text-sm dark:border-neutral-700 dark:bg-neutral-800"
      />
    </label>
  );
}

function EntryCard({ entry }: { entry: HelpEntry }) {
  return (
    <Card>
      <h2 className="mb-2 text-lg font-medium">{entry.title}</h2>
      <p className="text-[#8E8E93]">{entry.content}</p>
      {entry.steps && (
        <ol className="mt-4 space-y-2">
          {entry.steps.map((step, i) => (
            <li key={step} className="flex items-start gap-3">
              <span className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-[#AE2535]/10 text-xs text-[#AE2535] dark:bg-[#E45A6A]/15 dark:text-[#E45A6A]">
                {i + 1}
              </span>
              <span>{step}</span>
            </li>
          ))}
        </ol>
      )}
    </Card>
  );
}

export function HelpPage() {
  useStoredTheme({ followSystem: false });
  const [section, setSection] = useState<HelpSectionId>("getting-started");
  // Kept as typed; the entries are few enough that nothing narrows them yet.
  const [search, setSearch] = useState("");

  return (
    <SecondaryPageFrame title="Help & Support" headerEnd={<SearchField value={search} onChange={setSearch} />}>
      <div className="w-full max-w-3xl space-y-6">
        <div role="tablist" aria-label="Help sections" className="flex flex-wrap gap-3">
          {kHelpSections.map((s) => (
            <button
              key={s.id}
              type="button"
              role="tab"
              aria-selected={section === s.id}
              onClick={() => setSection(s.id)}
              className={`flex items-center gap-2 rounded-lg px-4 py-2 ${
                section === s.id
                  ? "bg-[#AE2535] text-[#F3F3F6] dark:bg-[#E45A6A]"
                  : "border border-[#EAEAF6] bg-[#FCFCFF] hover:bg-[#F9F9F9] dark:border-neutral-800 dark:bg-neutral-900"
              }`}
            >
              <span aria-hidden="true">{s.symbol}</span>
              {s.label}
            </button>
          ))}
        </div>
        <div className="space-y-4">
          {kHelpEntries
            .filter((e) => e.section === section)
            .map((e) => (
              <EntryCard key={e.title} entry={e} />
            ))}
        </div>
        <Card className="text-center">
          <h2 className="mb-2 text-lg font-medium">Still need help?</h2>
          <p className="mb-4 text-[#8E8E93]">
            Can&apos;t find what you&apos;re looking for? Contact our technical support team for assistance.
          </p>
          <button type="button" className="rounded-lg bg-[#AE2535] px-5 py-2 text-[#F3F3F6] dark:bg-[#E45A6A]">
            Contact Support
          </button>
        </Card>
      </div>
    </SecondaryPageFrame>
  );
}
