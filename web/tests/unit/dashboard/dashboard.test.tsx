import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppProvider, DashboardNew, useAppContext } from "../../../src/features/dashboard";
import { sasTokenService } from "../../../src/services/sasTokenService";
import { blobStore, seedProjects } from "./blobStore";

const email = "ada@example.com";

// Each case renders the whole dashboard; under a full parallel run the first one also pays for
// loading it.
vi.setConfig({ testTimeout: 20_000 });

const auth = vi.hoisted(() => ({
  value: { isAuthenticated: true, userEmail: "ada@example.com" as string | null, login: async () => {}, logout: async () => {} },
}));
vi.mock("../../../src/features/auth", () => ({
  useAuth: () => auth.value,
  SignInCard: () => <button type="button">Sign in</button>,
  AuthenticationProvider: ({ children }: { children: ReactNode }) => children,
}));
vi.mock("../../../src/features/account", () => ({ UserMenu: () => <span>user menu</span> }));
vi.mock("../../../src/services/oauthBearerTokenService", () => ({
  oauthBearerTokenService: { getBearerToken: async () => "bearer" },
}));

async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

function mount() {
  return render(
    <AppProvider>
      <DashboardNew />
    </AppProvider>,
  );
}

// Mounts the dashboard and waits out the start delay and the first listing.
async function mountLoaded() {
  const view = mount();
  await advance(600);
  return view;
}

const rows = () => screen.queryAllByRole("listitem").map((li) => li.getAttribute("data-project"));

function openMenu(project: string, entry: "Rename" | "Delete") {
  const row = document.querySelector(`[data-project="${project}"]`) as HTMLElement;
  fireEvent.click(within(row).getByRole("button", { name: "Project actions" }));
  fireEvent.click(within(row).getByRole("menuitem", { name: entry }));
  return row;
}

async function renameTo(project: string, typed: string) {
  const row = openMenu(project, "Rename");
  const field = within(row).getByRole("textbox", { name: "Project name" });
  fireEvent.change(field, { target: { value: typed } });
  fireEvent.keyDown(field, { key: "Enter" });
  await advance(0);
  return row;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(Date.UTC(2026, 11, 17, 12, 0, 0));
  auth.value = { ...auth.value, isAuthenticated: true, userEmail: email };
  sessionStorage.clear();
  localStorage.clear();
  document.documentElement.classList.remove("dark");
});

afterEach(() => {
  cleanup();
  sasTokenService.clearCache();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("frame", () => {
  it("signed out shows only the sign-in card", () => {
    auth.value = { ...auth.value, isAuthenticated: false, userEmail: null };
    blobStore(email, {});
    mount();
    expect(screen.getByRole("button", { name: "Sign in" })).toBeTruthy();
    expect(screen.queryByText("Corvanel")).toBeNull();
    expect(screen.queryByRole("button", { name: "Help" })).toBeNull();
  });

  it("useAppContext outside its provider says so", () => {
    function Orphan() {
      useAppContext();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Orphan />)).toThrow("useAppContext must be used within an AppProvider");
  });

  it("keeps the tab in session storage; the step bar gates Capture and Compare on the empty selection", async () => {
    sessionStorage.setItem("activeTab", "figma");
    const store = blobStore(email, {});
    mount();
    expect(screen.getByText("Import from Figma")).toBeTruthy();
    expect(screen.getByText("Import a figma frame or select from the library.")).toBeTruthy();
    const capture = screen.getByRole("button", { name: "Capture" }) as HTMLButtonElement;
    const compare = screen.getByRole("button", { name: "Compare" }) as HTMLButtonElement;
    expect(capture.disabled).toBe(true);
    expect(capture.className).toContain("opacity-50");
    expect(compare.disabled).toBe(true);
    expect(compare.className).toContain("opacity-50");

    fireEvent.click(screen.getByRole("button", { name: "← Back" }));
    expect(sessionStorage.getItem("activeTab")).toBe("home");
    expect(screen.getByText("Total projects")).toBeTruthy();
    await advance(0);
    // Arriving home loads the list at once; the start-up load still follows after 500 ms.
    expect(store.count("list_blobs_detailed")).toBe(1);
    await advance(600);
    expect(store.count("list_blobs_detailed")).toBe(2);
  });

  it("a stored tab that is not one of the five falls back to home", () => {
    sessionStorage.setItem("activeTab", "settings");
    blobStore(email, {});
    mount();
    expect(screen.getByText("Total projects")).toBeTruthy();
  });

  it("the results tab without a reply offers the way to Compare", () => {
    sessionStorage.setItem("activeTab", "comparison-results");
    sessionStorage.setItem("compareItemsResponse", "{not json");
    blobStore(email, {});
    mount();
    expect(screen.getByText("No comparison results available")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Go to Compare" }));
    expect(sessionStorage.getItem("activeTab")).toBe("layout-comparison");
    expect(screen.getByText("Compare layouts")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Compare" }) as HTMLButtonElement).className).not.toContain("opacity-50");
  });

  it("signing out drops the storage tokens and their refresh timer", async () => {
    const store = blobStore(email, seedProjects(email, 1));
    const view = await mountLoaded();
    expect(sasTokenService.getCachedResponse(email)).not.toBeNull();
    auth.value = { ...auth.value, isAuthenticated: false, userEmail: null };
    view.rerender(
      <AppProvider>
        <DashboardNew />
      </AppProvider>,
    );
    expect(sasTokenService.getCachedResponse(email)).toBeNull();
    const asked = store.count("backend_api_request");
    await advance(60 * 60_000);
    expect(store.count("backend_api_request")).toBe(asked);
  });
});

describe("project list", () => {
  it("starts 500 ms after mount and groups the user's folders, newest first", async () => {
    const seed = {
      ...seedProjects(email, 7),
      [`${email}/loose.json`]: { lastModified: "Mon, 01 Dec 2026 10:00:00 GMT", size: 1 },
      [`bob@example.com/project-99/a.json`]: { lastModified: "Mon, 01 Dec 2026 10:00:00 GMT", size: 1 },
    };
    const store = blobStore(email, seed);
    mount();
    expect(screen.getByText("Loading comparisons...")).toBeTruthy();
    expect(document.querySelector("[data-project-count]")?.textContent).toBe("...");
    await advance(499);
    expect(store.count("list_blobs_detailed")).toBe(0);
    await advance(1);
    await advance(0);
    expect(store.calls.find((c) => c.cmd === "list_blobs_detailed")).toBeTruthy();
    expect(rows()).toEqual(["project-6", "project-5", "project-4", "project-3", "project-2"]);
    expect(document.querySelector("[data-project-count]")?.textContent).toBe("7");
    fireEvent.click(screen.getByRole("button", { name: "Load more (2 remaining)" }));
    expect(rows()).toHaveLength(7);
    expect(screen.queryByRole("button", { name: /Load more/ })).toBeNull();
  });

  it("shows at most 25 projects, five more per click", async () => {
    blobStore(email, seedProjects(email, 30, 1));
    await mountLoaded();
    for (let shown = 5; shown < 25; shown += 5) {
      expect(rows()).toHaveLength(shown);
      fireEvent.click(screen.getByRole("button", { name: "Load more (5 remaining)" }));
    }
    expect(rows()).toHaveLength(25);
    expect(screen.queryByRole("button", { name: /Load more/ })).toBeNull();
  });

  it("a failed listing logs and shows the empty list", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    blobStore(email, {}, { list_blobs_detailed: () => Promise.reject("HTTP 403 Forbidden: Failed to list blobs") });
    mount();
    await advance(600 + 3100);
    expect(screen.getByText("No comparisons yet")).toBeTruthy();
    expect(screen.getByText('Click "New project" to create your first comparison')).toBeTruthy();
    expect(error).toHaveBeenCalledWith(
      "[ERROR]",
      "[Native Azure Blob] Failed to load comparison folders:",
      expect.objectContaining({ message: expect.stringContaining("HTTP 403 Forbidden") }),
    );
  });

  it("a return to home within two minutes draws from the listing cache", async () => {
    const store = blobStore(email, seedProjects(email, 2));
    await mountLoaded();
    fireEvent.click(screen.getByRole("button", { name: "New project" }));
    expect(screen.getByText("Import from Figma")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "← Back" }));
    await advance(0);
    expect(rows()).toEqual(["project-1", "project-0"]);
    expect(store.count("list_blobs_detailed")).toBe(1);
    expect(store.count("backend_api_request")).toBe(1);
  });
});

describe("rename", () => {
  it("moves every blob to the cleaned name, copies before deletes, and keeps the row's place", async () => {
    const store = blobStore(email, seedProjects(email, 2, 3));
    await mountLoaded();
    await renameTo("project-0", "  run:1  ");
    await advance(0);
    expect(rows()).toEqual(["project-1", "run1"]);
    expect([...store.blobs.keys()].filter((n) => n.includes("/run1/"))).toHaveLength(3);
    expect([...store.blobs.keys()].filter((n) => n.includes("/project-0/"))).toHaveLength(0);
    const order = store.calls.map((c) => c.cmd).filter((c) => c === "copy_blob" || c === "delete_blob");
    expect(order).toEqual(["copy_blob", "copy_blob", "copy_blob", "delete_blob", "delete_blob", "delete_blob"]);
  });

  it("a copy failing half-way deletes nothing and logs the failure", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let copies = 0;
    const store = blobStore(email, seedProjects(email, 1, 3), {
      copy_blob: () => (++copies === 1 ? "Successfully copied" : Promise.reject("HTTP 500 Internal Server Error")),
    });
    await mountLoaded();
    await renameTo("project-0", "moved");
    await advance(3100);
    expect(store.count("delete_blob")).toBe(0);
    expect([...store.blobs.keys()].filter((n) => n.includes("/project-0/"))).toHaveLength(3);
    expect(rows()).toEqual(["project-0"]);
    expect(error).toHaveBeenCalledWith("[ERROR]", "[DashboardNew] Failed to rename project:", expect.anything());
  });

  it("a copy that reads back incomplete deletes nothing", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const store = blobStore(email, seedProjects(email, 1, 2), {
      copy_blob: () => "Successfully copied",
      get_blob_metadata: () => ({ blobType: "BlockBlob", contentLength: 0 }),
    });
    await mountLoaded();
    await renameTo("project-0", "moved");
    await advance(0);
    expect(store.count("delete_blob")).toBe(0);
    expect(rows()).toEqual(["project-0"]);
  });

  it.each([
    ["..", true],
    [".", true],
    ["a..b", true],
    ["", false],
    ["   ", false],
    ["project-0", false],
    ["project-0?", false],
  ])("typing %j changes nothing (refusal shown: %s)", async (typed, refused) => {
    const store = blobStore(email, seedProjects(email, 1, 2));
    await mountLoaded();
    const listings = store.count("list_blobs_detailed");
    const row = await renameTo("project-0", typed);
    expect(store.count("list_blobs_detailed")).toBe(listings);
    expect(store.count("copy_blob")).toBe(0);
    expect(within(row).queryByRole("alert") !== null).toBe(refused);
    expect(within(row).queryByRole("textbox") !== null).toBe(refused);
  });

  it("refuses a name whose folder already holds blobs", async () => {
    const store = blobStore(email, seedProjects(email, 2, 2));
    await mountLoaded();
    const row = await renameTo("project-0", "project-1");
    await advance(0);
    expect(within(row).getByRole("alert").textContent).toBe("A project with this name already exists.");
    expect(document.activeElement).toBe(within(row).getByRole("textbox"));
    expect(store.count("copy_blob")).toBe(0);
  });

  it("Escape and leaving the field cancel", async () => {
    const store = blobStore(email, seedProjects(email, 1, 1));
    await mountLoaded();
    let row = openMenu("project-0", "Rename");
    fireEvent.keyDown(within(row).getByRole("textbox"), { key: "Escape" });
    expect(within(row).queryByRole("textbox")).toBeNull();
    row = openMenu("project-0", "Rename");
    fireEvent.blur(within(row).getByRole("textbox"));
    expect(within(row).queryByRole("textbox")).toBeNull();
    expect(store.count("copy_blob")).toBe(0);
  });
});

describe("delete", () => {
  it("asks first; a click beside the window cancels; Delete removes every blob of the project", async () => {
    const store = blobStore(email, { ...seedProjects(email, 1, 8), [`${email}/project-0x/a.json`]: { lastModified: "", size: 1 } });
    await mountLoaded();
    openMenu("project-0", "Delete");
    const dialog = screen.getByRole("dialog", { name: "Delete Project" });
    expect(dialog.textContent).toContain("Are you sure you want to delete “project-0”?This action cannot be undone.");
    fireEvent.click(dialog.parentElement!);
    expect(screen.queryByRole("dialog")).toBeNull();

    openMenu("project-0", "Delete");
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await advance(0);
    expect(store.count("delete_blob")).toBe(8);
    expect([...store.blobs.keys()]).toEqual([`${email}/project-0x/a.json`]);
    expect(rows()).toEqual(["project-0x"]);
    expect(document.querySelector("[data-project-count]")?.textContent).toBe("1");

    openMenu("project-0x", "Delete");
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await advance(0);
    expect(screen.getByText("No comparisons yet")).toBeTruthy();
    expect(document.querySelector("[data-project-count]")?.textContent).toBe("0");
  });

  it("a failed delete keeps the row and ends the dimming", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    blobStore(email, seedProjects(email, 1, 1), { delete_blob: () => Promise.reject("HTTP 403 Forbidden") });
    await mountLoaded();
    openMenu("project-0", "Delete");
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await advance(0);
    const row = document.querySelector('[data-project="project-0"]') as HTMLElement;
    expect(row.className).toContain("opacity-50");
    await advance(3100);
    expect(row.className).not.toContain("opacity-50");
    expect(rows()).toEqual(["project-0"]);
    expect(error).toHaveBeenCalledWith("[ERROR]", "[DashboardNew] Failed to delete project:", "HTTP 403 Forbidden");
  });
});

describe("details, help and theme", () => {
  it("details opens the window with the name and date, and closes by its buttons", async () => {
    blobStore(email, seedProjects(email, 1, 1));
    await mountLoaded();
    fireEvent.click(screen.getByRole("button", { name: "Details" }));
    const dialog = screen.getByRole("dialog", { name: "Comparison Details" });
    expect(within(dialog).getByText(/^project-0 • /).textContent).toMatch(/^project-0 • Jan 1, 2026 \d{1,2}:00 (AM|PM)$/);
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Details" }));
    fireEvent.click(screen.getByRole("button", { name: "Close details" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("the help window shows its texts word for word and keeps the chosen tab", () => {
    blobStore(email, {});
    mount();
    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    const dialog = screen.getByRole("dialog", { name: "Help & Support" });
    expect(within(dialog).getByRole("tab", { name: /Getting Started/ }).getAttribute("aria-selected")).toBe("true");
    expect(dialog.textContent).toContain(
      "Extract — Connect your Figma design and select the frame to use for comparison. The frame dimensions are used automatically for web capture.",
    );
    fireEvent.click(within(dialog).getByRole("tab", { name: /FAQ/ }));
    expect(dialog.textContent).toContain("Yes. All data is protected and only accesible to you via protected session tokens.");
    fireEvent.click(dialog.parentElement!);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    expect(screen.getByRole("tab", { name: /FAQ/ }).getAttribute("aria-selected")).toBe("true");
  });

  it("applies the stored theme on mount and on themechange; with system follows the media; stops after unmount", () => {
    let dark = true;
    const listeners: (() => void)[] = [];
    vi.stubGlobal("matchMedia", (query: string) => ({
      matches: query.includes("dark") && dark,
      addEventListener: (_: string, fn: () => void) => listeners.push(fn),
      removeEventListener: (_: string, fn: () => void) => listeners.splice(listeners.indexOf(fn), 1),
    }));
    const root = document.documentElement.classList;
    blobStore(email, {});
    const view = mount();
    expect(root.contains("dark")).toBe(true);
    dark = false;
    listeners.forEach((fn) => fn());
    expect(root.contains("dark")).toBe(false);

    localStorage.setItem("theme", "dark");
    window.dispatchEvent(new CustomEvent("themechange", { detail: "dark" }));
    expect(root.contains("dark")).toBe(true);
    localStorage.setItem("theme", "light");
    window.dispatchEvent(new Event("focus"));
    expect(root.contains("dark")).toBe(false);

    view.unmount();
    expect(listeners).toHaveLength(0);
    localStorage.setItem("theme", "dark");
    window.dispatchEvent(new CustomEvent("themechange", { detail: "dark" }));
    expect(root.contains("dark")).toBe(false);
  });
});
