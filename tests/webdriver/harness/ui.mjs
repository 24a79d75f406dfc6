// The interface as the tests and benchmarks reach it: where the sign-in controls are, and the
// steps every test of a signed-in page needs.
import { By, until as seleniumUntil } from "selenium-webdriver";
import { kPatienceMs } from "./wait.mjs";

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
