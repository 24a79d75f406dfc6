#!/usr/bin/env bash
# Runs a command on a private session bus with its own unlocked gnome-keyring, under a private
# HOME and XDG folders that are removed afterwards. The machine's keyring is never touched.
# DISPLAY is unset so that an unlock prompt fails at once instead of waiting for a person.
# Usage: tests/keyring/with-keyring.sh command [args...]
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config"
export XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$tmp" "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
set +e
# The keyring password only protects this throw-away keyring.
dbus-run-session -- sh -c \
  'printf %s corvanel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
   exec "$@"' sh "$@"
status=$?
set -e
exit $status
