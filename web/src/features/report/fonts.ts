// The report's fonts. The generator's built-in Helvetica prints only Windows-1252 (WinAnsi)
// characters; anything else (arrows, Greek, Cyrillic, most of Latin Extended) comes out as
// garbage. A report whose texts hold such characters is drawn in DejaVu Sans instead, fetched
// from the page set when it is first needed. DejaVu Sans has no CJK glyphs: those still print
// as empty boxes.
import { logger } from "../../lib/logger";

export const kBuiltInFamily = "helvetica";
export const kUnicodeFamily = "DejaVuSans";
const kUnicodeFontFile = "DejaVuSans.ttf";
const kUnicodeFontUrl = "/fonts/DejaVuSans.ttf";

// Windows-1252's characters between 0x80 and 0x9f.
const kWinAnsiExtras = new Set("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");

/** Whether the built-in font prints every character of `text`. */
export function fitsBuiltInFont(text: string): boolean {
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff) || c === 0x09 || c === 0x0a || c === 0x0d || kWinAnsiExtras.has(ch)) continue;
    return false;
  }
  return true;
}

/** The generator calls that register a font. */
export interface FontRegistry {
  addFileToVFS(name: string, data: string): void;
  addFont(file: string, family: string, style: string, encoding: string): void;
}

let fontBytes: Promise<Uint8Array> | null = null;

/** The TTF as the generator's file store wants it: one character per byte. */
function binaryString(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += 0x8000) parts.push(String.fromCharCode(...bytes.subarray(i, i + 0x8000)));
  return parts.join("");
}

/**
 * The family to draw `texts` in: the built-in one when it prints them all, else the Unicode font,
 * registered with `pdf`. A font that cannot be fetched leaves the built-in one: the report is
 * still made.
 */
export async function familyFor(pdf: FontRegistry, texts: string): Promise<string> {
  if (fitsBuiltInFont(texts)) return kBuiltInFamily;
  fontBytes ??= fetch(kUnicodeFontUrl).then(async (reply) => {
    if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
    return new Uint8Array(await reply.arrayBuffer());
  });
  try {
    const bytes = await fontBytes;
    pdf.addFileToVFS(kUnicodeFontFile, binaryString(bytes));
    pdf.addFont(kUnicodeFontFile, kUnicodeFamily, "normal", "Identity-H");
    return kUnicodeFamily;
  } catch (err) {
    fontBytes = null;
    logger.warn("[ComparisonViewer] The report's Unicode font is unavailable:", err);
    return kBuiltInFamily;
  }
}
