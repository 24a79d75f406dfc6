// Build-time rendering of one route document's markup (see build/prerender.mjs).
import { renderToString } from "react-dom/server";
import { PageRoot } from "./app/PageRoot";
import { pages } from "./routes/pages";

export function render(page: string): string {
  const Page = pages[page];
  if (!Page) throw new Error(`no page component named '${page}'`);
  return renderToString(<PageRoot page={Page} />);
}
