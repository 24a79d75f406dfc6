import "./fonts";
import "../styles/globals.css";
import type { ComponentType } from "react";
import { createRoot, hydrateRoot } from "react-dom/client";
import { PageRoot } from "./PageRoot";

/** Attaches React to the pre-rendered markup of this document. */
export function hydratePage(page: ComponentType): void {
  const container = document.getElementById("root");
  if (!container) return;
  // The development server serves the route documents without build-time markup.
  if (!container.firstElementChild) {
    createRoot(container).render(<PageRoot page={page} />);
    return;
  }
  hydrateRoot(container, <PageRoot page={page} />);
}
