// The dashboard's project list as the tests drive it: the projects shown, and a row's actions.
import { By } from "selenium-webdriver";
import { until } from "./wait.mjs";

// The names of the projects listed, in the order shown.
export const shownProjects = (session) =>
  session.executeScript("return [...document.querySelectorAll('li[data-project]')].map((li) => li.dataset.project)");

// Waits until `check(shown names)` holds; the names, or null after the patience.
export function untilShown(session, check) {
  return until(async () => {
    const shown = await shownProjects(session);
    return check(shown) ? shown : null;
  });
}

// Chooses `action` ("Rename", "Delete") from the row's menu; the row.
export async function projectAction(session, project, action) {
  const row = await session.findElement(By.css(`li[data-project="${project}"]`));
  await row.findElement(By.css('button[aria-label="Project actions"]')).click();
  await row.findElement(By.xpath(`.//button[@role='menuitem' and normalize-space()='${action}']`)).click();
  return row;
}
