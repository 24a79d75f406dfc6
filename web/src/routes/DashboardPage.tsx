// The dashboard's place in the page set; its content arrives with the comparison workflow.
export function DashboardPage() {
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-4">
      <h1 className="font-goldman text-4xl">Corvanel</h1>
      <p className="text-[#8E8E93]" data-placeholder="">
        The dashboard is not available yet.
      </p>
    </div>
  );
}
