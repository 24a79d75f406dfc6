// What React owns of every document: the providers around the route's page. <html> and <body>
// stay static in the route documents, so the `dark` class that the theme script adds before
// hydration is never compared.
import type { ComponentType } from "react";
import { ClientProviders } from "./ClientProviders";

export function PageRoot({ page: Page }: { page: ComponentType }) {
  return (
    <ClientProviders>
      <Page />
    </ClientProviders>
  );
}
