// The update notice. It shows nothing until the updater is wired in; it is rendered already so
// that every page carries it in the same place.
export function UpdateNotification() {
  return null;
}
