// The accent-coloured initials circle of the account views.
const kSizes = { 32: "h-8 w-8 text-sm", 40: "h-10 w-10 text-base", 64: "h-16 w-16 text-2xl" } as const;

export function Avatar({ text, size }: { text: string; size: keyof typeof kSizes }) {
  return (
    <span
      aria-hidden="true"
      className={`${kSizes[size]} flex shrink-0 items-center justify-center rounded-full bg-[#AE2535] text-[#F3F3F6] dark:bg-[#E45A6A]`}
    >
      {text}
    </span>
  );
}
