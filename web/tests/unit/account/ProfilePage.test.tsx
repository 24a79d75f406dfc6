import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ProfileView } from "../../../src/features/account";
import { profileInitials } from "../../../src/features/account/menuLabel";
import { AuthContext } from "../../../src/features/auth/authContext";
import type { AuthContextValue, AuthUser } from "../../../src/features/auth";
import { user } from "./fakeUser";
import * as navigation from "../../../src/features/auth/navigation";
import { deferred } from "../fakeBridge";
import { stubColourScheme } from "../fakeMediaQuery";

// The page reads the auth context only; this wrapper lets a test change it like the provider does.
function mount(initial: AuthUser | null, logout: (setUser: (u: AuthUser | null) => void) => Promise<void> = async () => {}) {
  function Harness() {
    const [u, set] = useState<AuthUser | null>(initial);
    const value = { user: u, logout: () => logout(set) } as unknown as AuthContextValue;
    return (
      <AuthContext.Provider value={value}>
        <ProfileView />
      </AuthContext.Provider>
    );
  }
  return render(<Harness />);
}

const root = () => document.documentElement.classList;
// Text queries: role queries walk the accessibility tree and are slow under jsdom.
const themeButton = (label: string) => screen.getByText(new RegExp(`${label}$`), { selector: "button" });
const heading = () => document.querySelector("h2")!;
const signOutButton = () => screen.getByText("Sign Out", { selector: "button" }) as HTMLButtonElement;
const openPreferences = () => fireEvent.click(screen.getByText("Preferences", { selector: "button" }));

let announced: string[];
const onThemeChange = (e: Event) => announced.push((e as CustomEvent<string>).detail);

beforeEach(() => {
  localStorage.clear();
  root().remove("dark");
  announced = [];
  window.addEventListener("themechange", onThemeChange);
});

afterEach(() => {
  cleanup();
  window.removeEventListener("themechange", onThemeChange);
});

describe("the signed-in account", () => {
  it("shows only the signed-in text, with a way to the dashboard, while there is no user", () => {
    mount(null);
    expect(screen.getByText("Please sign in to view your profile.")).toBeTruthy();
    expect(screen.getByText("Go to the dashboard").getAttribute("href")).toBe("/");
    expect(screen.queryByText("Profile Settings")).toBeNull();
  });

  it.each([
    ["ada.lovelace@example.test", "AD"],
    ["x@example.test", "X"],
    ["@example.test", "U"],
    ["", "U"],
    ["ßa@example.test", "SSA"],
    ["😀é@example.test", "😀É"],
  ])("profile initials of %j are %j (cut by characters, then upper-cased)", (address, initials) => {
    expect(profileInitials(address)).toBe(initials);
  });

  it("shows the address, the short and the whole account id", () => {
    mount(user("ada@example.test", "12345678-90ab-cdef"));
    expect(screen.getByText("Profile Settings")).toBeTruthy();
    expect(heading().textContent).toBe("ada@example.test");
    expect(screen.getByText("User ID: 12345678...")).toBeTruthy();
    expect(screen.getByText("12345678-90ab-cdef").className).toContain("font-mono");
    expect(screen.getByText("Sign out of your account and return to the login screen")).toBeTruthy();
  });

  it("shows the fallbacks for an empty address and an empty id", () => {
    mount(user("", ""));
    expect(screen.getByText("U")).toBeTruthy();
    expect(heading().textContent).toBe("");
    expect(screen.getByText("Not provided")).toBeTruthy();
    expect(screen.getByText("Not available")).toBeTruthy();
    expect(screen.getByText("User ID: ...")).toBeTruthy();
  });
});

describe("sign-out", () => {
  it("goes to / once the sign-out has emptied the user record", async () => {
    const goTo = vi.spyOn(navigation, "goTo").mockImplementation(() => {});
    const done = deferred();
    mount(user("ada@example.test", "abc"), async (setUser) => {
      await done.promise;
      setUser(null);
    });
    fireEvent.click(signOutButton());
    expect(signOutButton().disabled).toBe(true);
    expect(goTo).not.toHaveBeenCalled();
    await act(async () => done.resolve());
    expect(goTo).toHaveBeenCalledWith("/");
  });

  it("stays, with the button usable again, when the sign-out failed and the user is still there", async () => {
    const goTo = vi.spyOn(navigation, "goTo").mockImplementation(() => {});
    mount(user("ada@example.test", "abc"), async () => {});
    await act(async () => fireEvent.click(signOutButton()));
    expect(goTo).not.toHaveBeenCalled();
    expect(signOutButton().disabled).toBe(false);
  });
});

describe("the theme choice", () => {
  it("with nothing stored takes system, stores it and announces it at opening", () => {
    stubColourScheme(true);
    mount(user("ada@example.test", "abc"));
    expect(localStorage.getItem("theme")).toBe("system");
    expect(announced).toEqual(["system"]);
    expect(root().contains("dark")).toBe(true);
    openPreferences();
    expect(themeButton("System").getAttribute("aria-pressed")).toBe("true");
  });

  it.each([
    ["Light", "light", false],
    ["Dark", "dark", true],
  ])("%s stores %j, fires themechange and sets the class", (label, stored, dark) => {
    stubColourScheme(false);
    localStorage.setItem("theme", "system");
    mount(user("ada@example.test", "abc"));
    openPreferences();
    fireEvent.click(themeButton(label));
    expect(localStorage.getItem("theme")).toBe(stored);
    expect(announced.at(-1)).toBe(stored);
    expect(root().contains("dark")).toBe(dark);
    expect(themeButton(label).getAttribute("aria-pressed")).toBe("true");
  });

  it("keeps an unknown stored value: stored back unchanged, treated as light, nothing framed", () => {
    stubColourScheme(true);
    localStorage.setItem("theme", "blue");
    root().add("dark");
    mount(user("ada@example.test", "abc"));
    expect(localStorage.getItem("theme")).toBe("blue");
    expect(announced).toEqual(["blue"]);
    expect(root().contains("dark")).toBe(false);
    openPreferences();
    for (const label of ["Light", "Dark", "System"]) expect(themeButton(label).getAttribute("aria-pressed")).toBe("false");
  });

  it("follows the system while System is chosen, and stops after choosing Light and after unmount", () => {
    const scheme = stubColourScheme(false);
    localStorage.setItem("theme", "system");
    const view = mount(user("ada@example.test", "abc"));
    expect(scheme.listenerCount).toBe(1);
    scheme.setDark(true);
    expect(root().contains("dark")).toBe(true);
    expect(announced).toEqual(["system", "system"]);

    openPreferences();
    fireEvent.click(themeButton("Light"));
    expect(scheme.listenerCount).toBe(0);
    scheme.setDark(false);
    scheme.setDark(true);
    expect(root().contains("dark")).toBe(false);
    expect(announced).toEqual(["system", "system", "light"]);

    fireEvent.click(themeButton("System"));
    expect(root().contains("dark")).toBe(true);
    expect(scheme.listenerCount).toBe(1);
    view.unmount();
    expect(scheme.listenerCount).toBe(0);
  });

  it("leaves the notification switches on and unstored", () => {
    mount(user("ada@example.test", "abc"));
    openPreferences();
    const comparison = screen.getByLabelText("Comparison Complete");
    expect(comparison.getAttribute("aria-checked")).toBe("true");
    expect(screen.getByLabelText("Upload Success").getAttribute("aria-checked")).toBe("true");
    fireEvent.click(comparison);
    expect(comparison.getAttribute("aria-checked")).toBe("false");
    expect(Object.keys(localStorage)).toEqual(["theme"]);
  });
});
