import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { HelpPage } from "../../../src/features/help";
import { stubColourScheme } from "../fakeMediaQuery";

const root = () => document.documentElement.classList;
// DOM queries: role queries walk the accessibility tree and are slow under jsdom.
const titles = () => [...document.querySelectorAll("h2")].map((h) => h.textContent);
const section = (label: string) => screen.getByText(new RegExp(label), { selector: "[role=tab]" });

beforeEach(() => {
  localStorage.clear();
  root().remove("dark");
});
afterEach(cleanup);

describe("the help content", () => {
  it("opens on Getting Started and shows each section's entries in order", () => {
    render(<HelpPage />);
    expect(section("Getting Started").getAttribute("aria-selected")).toBe("true");
    expect(titles()).toEqual(["Welcome to Corvanel Desktop", "Understanding the Workflow", "Still need help?"]);

    fireEvent.click(section("Troubleshooting"));
    expect(section("Getting Started").getAttribute("aria-selected")).toBe("false");
    expect(titles()).toEqual([
      "Figma Extraction Not Working",
      "Capture Not Working",
      "Images Not Loading",
      "Comparison Errors",
      "Theme Not Applying",
      "Still need help?",
    ]);

    fireEvent.click(section("FAQ"));
    expect(titles()).toEqual([
      "How to use a design from Figma?",
      "How to capture my preproduction implementation?",
      "How to generate a prompt to fix a section/item?",
      "How can I get a Comparison Report?",
      "Can I export comparison results?",
      "Is my data secure?",
      "Still need help?",
    ]);
  });

  it("numbers the steps from 1 and keeps the search text without narrowing the entries", () => {
    render(<HelpPage />);
    const steps = screen.getByText("Step 1: Figma Extractor - Upload from Figma your Frames").closest("ol")!;
    expect([...steps.querySelectorAll("li > span:first-child")].map((s) => s.textContent)).toEqual(["1", "2", "3"]);
    const search = screen.getByPlaceholderText("Search help articles...") as HTMLInputElement;
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(search.value).toBe("zzz");
    expect(titles()).toHaveLength(3);
    expect(screen.getByText("Contact Support")).toBeTruthy();
  });
});

describe("the theme on the help page", () => {
  it("applies the stored theme at opening and again on themechange, history steps and focus", () => {
    stubColourScheme(true);
    localStorage.setItem("theme", "dark");
    render(<HelpPage />);
    expect(root().contains("dark")).toBe(true);

    for (const [stored, event, dark] of [
      ["light", new CustomEvent("themechange", { detail: "light" }), false],
      ["dark", new PopStateEvent("popstate"), true],
      ["light", new Event("focus"), false],
      ["system", new Event("focus"), true],
    ] as const) {
      localStorage.setItem("theme", stored);
      window.dispatchEvent(event);
      expect(root().contains("dark"), `${stored} on ${event.type}`).toBe(dark);
    }
    expect(localStorage.getItem("theme")).toBe("system");
  });

  it("changes nothing for an unknown value, stores nothing and does not follow the system by itself", () => {
    const scheme = stubColourScheme(false);
    render(<HelpPage />);
    expect(localStorage.getItem("theme")).toBeNull();
    expect(scheme.listenerCount).toBe(0);
    root().add("dark");
    localStorage.setItem("theme", "blue");
    window.dispatchEvent(new Event("focus"));
    expect(root().contains("dark")).toBe(true);
    expect(localStorage.getItem("theme")).toBe("blue");
  });

  it("stops listening when the page closes", () => {
    stubColourScheme(false);
    const view = render(<HelpPage />);
    view.unmount();
    localStorage.setItem("theme", "dark");
    window.dispatchEvent(new Event("focus"));
    expect(root().contains("dark")).toBe(false);
  });
});
