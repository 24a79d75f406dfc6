import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { UserMenu } from "../../../src/features/account";
import { menuInitials, menuLabel, shortAccountId } from "../../../src/features/account/menuLabel";
import { AuthContext } from "../../../src/features/auth/authContext";
import type { AuthContextValue, AuthUser } from "../../../src/features/auth";
import { user } from "./fakeUser";

function mount(u: AuthUser | null, logout: () => Promise<void> = async () => {}) {
  const value = { user: u, logout } as unknown as AuthContextValue;
  return render(
    <AuthContext.Provider value={value}>
      <p>outside</p>
      <UserMenu />
    </AuthContext.Provider>,
  );
}

// Label and text queries: role queries walk the accessibility tree and are slow under jsdom.
const toggle = () => screen.getByLabelText("User menu");
const panel = () => screen.queryByLabelText("Account");

afterEach(cleanup);

describe("label, initials and account id", () => {
  it.each([
    ["ada.lovelace@example.test", "ada.lovelace@example.test", "AD"],
    ["x@example.test", "x@example.test", "X"],
    ["@example.test", "@example.test", "U"],
    ["", "No email", "NO"],
    [null, "No email", "NO"],
  ])("username %j shows %j with the initials %s", (username, label, initials) => {
    expect(menuLabel(username)).toBe(label);
    expect(menuInitials(menuLabel(username))).toBe(initials);
  });

  it.each([
    ["oid-abcdefghij", "oid-abcd..."],
    ["short", "short..."],
    ["", "..."],
    [undefined, "..."],
  ])("account id %j is shown as %j", (id, shown) => {
    expect(shortAccountId(id)).toBe(shown);
  });

  it("shows them in the toggle and the open panel", () => {
    mount(user("ada@example.test", "12345678-90ab"));
    expect(toggle().textContent).toContain("AD");
    expect(toggle().textContent).toContain("ada@example.test");
    fireEvent.click(toggle());
    expect(screen.getByTestId("user-menu-email").textContent).toBe("ada@example.test");
    expect(screen.getByText("ID: 12345678...")).toBeTruthy();
  });

  it("shows No email for a signed-out context", () => {
    mount(null);
    fireEvent.click(toggle());
    expect(screen.getByTestId("user-menu-email").textContent).toBe("No email");
    expect(screen.getByText("ID: ...")).toBeTruthy();
  });
});

describe("opening and closing", () => {
  it("opens and closes with the toggle, saying so to assistive technology", () => {
    mount(user("ada@example.test", "id"));
    expect(panel()).toBeNull();
    expect(toggle().getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(toggle());
    expect(panel()).toBeTruthy();
    expect(toggle().getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(toggle());
    expect(panel()).toBeNull();
  });

  it("closes on a press outside, not on a press inside", () => {
    mount(user("ada@example.test", "id"));
    fireEvent.click(toggle());
    fireEvent.mouseDown(screen.getByTestId("user-menu-email"));
    expect(panel()).toBeTruthy();
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(panel()).toBeNull();
  });

  it("links to the profile and help pages, closing the menu", () => {
    mount(user("ada@example.test", "id"));
    fireEvent.click(toggle());
    const profile = screen.getByText("Profile Settings");
    expect(profile.getAttribute("href")).toBe("/profile");
    expect(screen.getByText("Help & Support").getAttribute("href")).toBe("/help");
    profile.addEventListener("click", (e) => e.preventDefault());
    fireEvent.click(profile);
    expect(panel()).toBeNull();
  });

  it("Sign Out closes the menu first and then awaits logout", async () => {
    let finish!: () => void;
    const logout = vi.fn(() => new Promise<void>((r) => (finish = r)));
    mount(user("ada@example.test", "id"), logout);
    fireEvent.click(toggle());
    fireEvent.click(screen.getByText("Sign Out"));
    expect(panel()).toBeNull();
    expect(logout).toHaveBeenCalledTimes(1);
    await act(async () => finish());
  });
});
