// The card grid of the workflow's image libraries: five columns, each card the image anchored top
// left, its file name, what it is, its pixel size (or its size in KB) and its size in KB.
import { lastSegment, sizeInKb, type LibraryImage } from "../../../services/imageLibrary";

export function ImageGrid({
  items,
  kind,
  selectedName,
  onSelect,
}: {
  items: LibraryImage[];
  kind: string;
  selectedName: string | null;
  onSelect: (item: LibraryImage) => void;
}) {
  return (
    <ul className="grid grid-cols-5 gap-4" data-library={kind}>
      {items.map((item) => {
        const selected = item.name === selectedName;
        const size = item.width && item.height ? `${item.width}×${item.height}px` : sizeInKb(item.size);
        return (
          <li key={item.name}>
            <button
              type="button"
              data-image={item.name}
              aria-pressed={selected}
              onClick={() => onSelect(item)}
              className={`w-full overflow-hidden rounded-lg border bg-white text-left dark:bg-neutral-900 ${
                selected ? "border-[#AE2535] ring-2 ring-[#AE2535]" : "border-neutral-200 dark:border-neutral-800"
              }`}
            >
              <img src={item.url} alt={lastSegment(item.name)} className="h-28 w-full object-cover object-left-top" />
              <div className="space-y-0.5 p-2 text-xs">
                <p className="truncate font-medium">{lastSegment(item.name)}</p>
                <p className="text-[#8E8E93]">{kind}</p>
                <p className="flex justify-between text-[#8E8E93]">
                  <span>{size}</span>
                  <span>{sizeInKb(item.size)}</span>
                </p>
              </div>
            </button>
          </li>
        );
      })}
    </ul>
  );
}

export function Spinner() {
  return <span aria-hidden="true" className="inline-block h-4 w-4 animate-spin rounded-full border-2 border-current border-t-transparent" />;
}

export function StepFooter({
  onBack,
  onNext,
  nextEnabled,
}: {
  onBack: () => void;
  onNext?: () => void;
  nextEnabled?: boolean;
}) {
  return (
    <div className="mt-8 flex justify-between">
      <button type="button" onClick={onBack} className="rounded-md border border-neutral-300 px-4 py-2 text-sm dark:border-neutral-700">
        Back
      </button>
      {onNext && (
        <button
          type="button"
          onClick={onNext}
          disabled={!nextEnabled}
          className="rounded-md bg-[#AE2535] px-4 py-2 text-sm text-white disabled:opacity-40"
        >
          Next step
        </button>
      )}
    </div>
  );
}

/** The workflow's main button: its label, or a spinner and the working text while busy. */
export function BusyButton({
  busy,
  disabled,
  onClick,
  idle,
  working,
  className = "",
}: {
  busy: boolean;
  disabled?: boolean;
  onClick: () => void;
  idle: string;
  working: string;
  className?: string;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className={`flex items-center gap-2 rounded-md bg-[#AE2535] px-4 py-2 text-sm text-white disabled:opacity-40 ${className}`}
    >
      {busy ? (
        <>
          <Spinner /> {working}
        </>
      ) : (
        idle
      )}
    </button>
  );
}
