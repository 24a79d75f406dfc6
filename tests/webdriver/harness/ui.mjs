// The interface as the tests and benchmarks reach it: where the sign-in controls are, and the
// steps every test of a signed-in page needs.
import assert from "node:assert/strict";
import { By, until as seleniumUntil } from "selenium-webdriver";
import { kPatienceMs, until } from "./wait.mjs";

export { By };

export const kSignIn = By.xpath("//button[normalize-space()='Sign In']");
export const kUserMenu = By.css("button[aria-label='User menu']");
export const kMenuEmail = By.css("[data-testid='user-menu-email']");
export const kSignOut = By.xpath("//*[@role='menu']//button[normalize-space()='Sign Out']");

// The element once the page has it (only a hung run waits the whole patience).
export function found(session, locator) {
  return session.wait(seleniumUntil.elementLocated(locator), kPatienceMs);
}

// Opens the user menu once the page shows it; returns its toggle.
export async function openUserMenu(session) {
  const toggle = await found(session, kUserMenu);
  if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
  return toggle;
}

// "Sign Out" from the user menu; resolves once the page offers "Sign In" again.
export async function signOut(session) {
  await openUserMenu(session);
  await (await found(session, kSignOut)).click();
  await found(session, kSignIn);
}

// Types into a React field and optionally presses a key. Key events sent through the driver did
// not reach fields in the window under Xvfb, so the text is set as the browser's own input would
// set it (the value setter and an input event) and the key goes to the field as a keydown event.
export async function typeInto(session, field, text, key) {
  await session.executeScript(
    `const [field, text, key] = arguments;
     field.focus();
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
     field.dispatchEvent(new Event("input", { bubbles: true }));
     if (key) field.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));`,
    field,
    text,
    key ?? "",
  );
}

// "Sign In" through the fake system browser; resolves once the page shows the user menu.
export async function signIn(session) {
  await (await found(session, kSignIn)).click();
  await found(session, kUserMenu);
}

// Picks the theme as the profile's preferences do (the stored choice, announced to the page);
// whether the page is dark afterwards.
export async function setTheme(session, theme) {
  await session.executeScript(
    "localStorage.setItem('theme', arguments[0]); window.dispatchEvent(new CustomEvent('themechange', { detail: arguments[0] }));",
    theme,
  );
  return session.executeScript("return document.documentElement.classList.contains('dark')");
}

// The contrast ratio below which a text is hard to make out: WCAG's floor for large text and
// controls. The interface's palette puts its secondary text (#8E8E93) and the green score band at
// about 3.3:1 on white, so body-text AA (4.5:1) would refuse the palette itself.
export const kLegibleContrast = 3;

// The texts inside the elements `selector` finds under `root` whose contrast ratio (as WCAG
// defines it) with what is painted behind them is below `minimum`, each with its ratio. A colour
// with transparency is blended onto what lies behind it.
export function illegibleTexts(session, root, selector, minimum = kLegibleContrast) {
  return session.executeScript(
    `// Any CSS colour (rgb, oklch, oklab, ...) as sRGB, through a canvas that paints it.
     const pen = Object.assign(document.createElement("canvas"), { width: 1, height: 1 }).getContext("2d", { willReadFrequently: true });
     const parse = (c) => {
       pen.clearRect(0, 0, 1, 1);
       pen.fillStyle = c;
       pen.fillRect(0, 0, 1, 1);
       const [r, g, b, a] = pen.getImageData(0, 0, 1, 1).data;
       return { rgb: [r, g, b], alpha: a / 255 };
     };
     const blend = (top, under) => top.rgb.map((v, i) => v * top.alpha + under[i] * (1 - top.alpha));
     const behind = (element) => {
       const layers = [];
       for (let e = element; e; e = e.parentElement) {
         const fill = parse(getComputedStyle(e).backgroundColor);
         if (fill.alpha > 0) layers.push(fill);
         if (fill.alpha === 1) break;
       }
       return layers.reduceRight((under, layer) => blend(layer, under), [255, 255, 255]);
     };
     const luminance = (rgb) => rgb.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
       .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
     const illegible = [];
     for (const element of document.querySelector(arguments[0]).querySelectorAll(arguments[1])) {
       for (const leaf of [element, ...element.querySelectorAll("*")]) {
         const text = [...leaf.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join("").trim();
         if (!text || leaf.getClientRects().length === 0) continue;
         const back = behind(leaf);
         const [a, b] = [luminance(blend(parse(getComputedStyle(leaf).color), back)), luminance(back)];
         const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
         if (ratio < arguments[2]) illegible.push({ text: text.slice(0, 60), ratio: Math.round(ratio * 100) / 100 });
       }
     }
     return illegible;`,
    root,
    selector,
    minimum,
  );
}

// The same once the page has settled: colours change with a transition after a theme switch, so
// the texts are measured again for a few seconds until none is below the floor; the last list.
export async function illegibleTextsSettled(session, root, selector) {
  let last = [];
  await until(
    async () => {
      last = await illegibleTexts(session, root, selector);
      return last.length === 0 || null;
    },
    { timeoutMs: 5_000 },
  );
  return last;
}

// Every text inside the elements `selector` finds under `root` is legible in the light and the
// dark theme; the dark one is kept as the screenshot `<name>-dark`. The page is left light.
export async function assertLegibleInBothThemes(session, shots, name, root = "html", selector = "body") {
  assert.deepEqual(await illegibleTextsSettled(session, root, selector), [], `${name} in the light theme`);
  assert.equal(await setTheme(session, "dark"), true);
  try {
    const dark = await illegibleTextsSettled(session, root, selector);
    await shots.take(session, `${name}-dark`);
    assert.deepEqual(dark, [], `${name} in the dark theme`);
  } finally {
    await setTheme(session, "light");
  }
}
