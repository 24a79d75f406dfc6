# Sourced by the stop scripts: stop_groups <pid-file>... ends the process groups whose leaders
# the files name (each piece is started with setsid, so its group is the piece and whatever it
# started), all at once: every group is asked to end, then all are waited for together, and
# whatever still runs after the grace time is killed. The pid files are removed. A file that
# names no number is removed without signalling anything.
#
# The grace time (STOP_GRACE_TENTHS, default 20 = 2 s) lets the storage emulator write its index
# and the others close their listeners; the whole stop then takes at most a little more.
stop_groups() {
  local file pid leaders=()
  for file in "$@"; do
    [ -f "$file" ] || continue
    pid=$(cat "$file")
    rm -f "$file"
    case "$pid" in '' | *[!0-9]*) continue ;; esac
    kill -0 "$pid" 2>/dev/null || continue
    leaders+=("$pid")
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  [ ${#leaders[@]} -gt 0 ] || return 0

  local _ alive
  for _ in $(seq 1 "${STOP_GRACE_TENTHS:-20}"); do
    alive=0
    for pid in "${leaders[@]}"; do
      # The group, not only its leader: a piece's children end with it.
      if kill -0 -- "-$pid" 2>/dev/null; then alive=1; break; fi
    done
    [ "$alive" -eq 1 ] || return 0
    sleep 0.1
  done
  for pid in "${leaders[@]}"; do
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
}
