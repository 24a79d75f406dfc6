// The round "?" button at the bottom right and the "Help & Support" window it opens. The chosen
// help tab is kept while the dashboard lives.
import { useState } from "react";
import { kHelpTabs, type HelpSection } from "./helpContent";
import { Modal } from "./Modal";

function Section({ section }: { section: HelpSection }) {
  return (
    <section className="mb-5">
      <h3 className="mb-2 font-semibold">{section.heading}</h3>
      {section.paragraphs?.map((text) => (
        <p key={text} className="mb-1 text-sm text-[#555] dark:text-neutral-300">
          {text}
        </p>
      ))}
      {section.steps && (
        <ol className="list-decimal space-y-1 pl-5 text-sm text-[#555] dark:text-neutral-300">
          {section.steps.map(([name, rest]) => (
            <li key={name}>
              <strong>{name}</strong>
              {rest}
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

export function HelpButton() {
  const [open, setOpen] = useState(false);
  const [tabId, setTabId] = useState(kHelpTabs[0].id);
  const tab = kHelpTabs.find((t) => t.id === tabId) ?? kHelpTabs[0];
  return (
    <>
      <button
        type="button"
        aria-label="Help"
        onClick={() => setOpen(true)}
        className="fixed right-6 bottom-6 z-40 flex h-[34px] w-[34px] items-center justify-center rounded-full bg-[#AE2535] text-base font-semibold text-white shadow-lg"
      >
        ?
      </button>
      {open && (
        <Modal label="Help & Support" onClose={() => setOpen(false)} className="max-h-[80vh] w-[640px]">
          <div className="flex items-center justify-between border-b border-neutral-200 px-6 py-4 dark:border-neutral-800">
            <h2 className="text-lg font-semibold">Help &amp; Support</h2>
            <button type="button" aria-label="Close help" onClick={() => setOpen(false)} className="text-xl text-[#8E8E93]">
              ×
            </button>
          </div>
          <div role="tablist" className="flex gap-2 border-b border-neutral-200 px-6 py-2 dark:border-neutral-800">
            {kHelpTabs.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                aria-selected={t.id === tab.id}
                onClick={() => setTabId(t.id)}
                className={`rounded-md px-3 py-1.5 text-sm ${t.id === tab.id ? "bg-[#AE2535]/10 text-[#AE2535] dark:text-[#E45A6A]" : "text-[#8E8E93]"}`}
              >
                <span aria-hidden="true">{t.icon} </span>
                {t.label}
              </button>
            ))}
          </div>
          <div role="tabpanel" className="overflow-auto px-6 py-4">
            {tab.sections.map((section) => (
              <Section key={section.heading} section={section} />
            ))}
          </div>
        </Modal>
      )}
    </>
  );
}
