// What the account views show of the signed-in user.

/** The menu's label: the e-mail address, or "No email". */
export function menuLabel(username: string | null | undefined): string {
  return username ? username : "No email";
}

/**
 * Up to two upper-case letters from the part before "@" ("U" when that part is empty). Cut by
 * characters, not UTF-16 units, so a letter outside the basic plane is never split in half; the
 * cut comes before upper-casing, so "ßa" gives "SSA".
 */
export function menuInitials(label: string): string {
  const local = label.split("@")[0];
  return local === "" ? "U" : Array.from(local).slice(0, 2).join("").toUpperCase();
}

/** The profile's initials: the same rule on the address itself, "U" without one. */
export function profileInitials(username: string | null | undefined): string {
  return menuInitials(username ?? "");
}

/** The first eight characters of the account id, always followed by "...". */
export function shortAccountId(accountId: string | null | undefined): string {
  return `${Array.from(accountId ?? "").slice(0, 8).join("")}...`;
}
