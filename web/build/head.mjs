// The head that every route document shares: metadata, icons, the Latin font preloads and the
// inline theme script. Written into each document by the build so the route files stay short.
export const kDescription =
  "Desktop application with Azure AD authentication, Python script launcher, and Azure Blob Storage integration";
export const kNotFoundTitle = "404: This page could not be found.";

// The Latin file of each family, as the @fontsource packages name them.
export const kLatinFaces = [
  "instrument-sans-latin-400-normal",
  "goldman-latin-400-normal",
  "roboto-latin-wght-normal",
  "inter-latin-wght-normal",
];

function escapeHtml(text) {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

/**
 * @param {{title: string, notFound: boolean, fontFiles: string[], themeScript: string}} o
 * fontFiles are the emitted paths of kLatinFaces, preloaded on every page but the not-found one.
 */
export function renderHead({ title, notFound, fontFiles, themeScript }) {
  if (themeScript.includes("</")) throw new Error("theme script must not contain '</'");
  const lines = [
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${escapeHtml(notFound ? kNotFoundTitle : title)}</title>`,
    `<meta name="description" content="${escapeHtml(kDescription)}">`,
  ];
  if (notFound) lines.push('<meta name="robots" content="noindex">');
  lines.push(
    '<link rel="icon" href="/favicon.ico" sizes="256x256" type="image/x-icon">',
    '<link rel="icon" href="/app-icon.svg" type="image/svg+xml">',
  );
  if (!notFound) {
    for (const file of fontFiles) {
      lines.push(`<link rel="preload" href="/${file}" as="font" type="font/woff2" crossorigin>`);
    }
  }
  lines.push(`<script>${themeScript}</script>`);
  return lines.join("\n    ");
}

/** Picks the emitted file of each Latin face from the bundle; throws when one is missing. */
export function findLatinFaces(fileNames) {
  return kLatinFaces.map((face) => {
    const file = fileNames.find((f) => f.startsWith(`assets/${face}-`) && f.endsWith(".woff2"));
    if (!file) throw new Error(`font file for '${face}' is missing from the bundle`);
    return file;
  });
}
