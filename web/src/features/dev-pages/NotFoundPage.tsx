// The not-found view: black on white or white on black after the system's colour scheme.
export function NotFoundPage() {
  return (
    <div className="flex min-h-screen items-center justify-center bg-white text-black scheme-dark:bg-black scheme-dark:text-white">
      <h1 className="mr-5 border-r border-black/30 pr-6 text-2xl leading-[49px] scheme-dark:border-white/30">
        404
      </h1>
      <h2 className="text-sm leading-[49px]">This page could not be found.</h2>
    </div>
  );
}
