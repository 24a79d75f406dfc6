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
