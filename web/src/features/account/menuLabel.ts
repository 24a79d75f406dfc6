// What the user menu shows of the signed-in user.

/** The menu's label: the e-mail address, or "No email". */
export function menuLabel(username: string | null | undefined): string {
  return username ? username : "No email";
}

/** Up to two upper-case letters from the label's part before "@" ("U" when that part is empty). */
export function menuInitials(label: string): string {
  const local = label.split("@")[0];
  return (local === "" ? "U" : local).slice(0, 2).toUpperCase();
}

/** The first eight characters of the account id, always followed by "...". */
export function shortAccountId(accountId: string | null | undefined): string {
  return `${(accountId ?? "").slice(0, 8)}...`;
}
