# Sourced by the stop scripts: stop_groups <pid-file>... ends the process groups whose leaders
# the files name (each piece is started with setsid, so its group is the piece and whatever it
# started), all at once: every group is asked to end, then all are waited for together, and
# whatever still runs after the grace time is killed. The pid files are removed. A file that
# names no number is removed without signalling anything.
#
# The grace time (STOP_GRACE_TENTHS, default 20 = 2 s) lets the storage emulator write its index
# and the others close their listeners; the whole stop then takes at most a little more.
# Whether a process of group $1 still runs. A zombie does not: it has ended and only waits for
# whoever adopted it to reap it, which an init process may do seconds later.
group_running() {
  local stat line rest state
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    # After the command name (which may hold spaces): state, parent, group, ...
    rest=${line##*) }
    state=${rest%% *}
    rest=${rest#* }
    rest=${rest#* }
    [ "${rest%% *}" = "$1" ] && [ "$state" != Z ] && return 0
  done
  return 1
}

stop_groups() {
  local file pid leaders=()
  for file in "$@"; do
    [ -f "$file" ] || continue
    read -r pid <"$file" || pid=
    rm -f "$file"
    case "$pid" in '' | *[!0-9]*) continue ;; esac
    kill -0 "$pid" 2>/dev/null || continue
    leaders+=("$pid")
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  [ ${#leaders[@]} -gt 0 ] || return 0

  # A deadline by the clock, not a count of naps: on a loaded machine each nap runs long.
  local now deadline alive
  now=${EPOCHREALTIME/[.,]/}
  deadline=$((now + ${STOP_GRACE_TENTHS:-20} * 100000))
  while :; do
    alive=()
    for pid in "${leaders[@]}"; do
      # The group, not only its leader: a piece's children end with it.
      group_running "$pid" && alive+=("$pid")
    done
    [ ${#alive[@]} -gt 0 ] || return 0
    now=${EPOCHREALTIME/[.,]/}
    [ "$now" -lt "$deadline" ] || break
    leaders=("${alive[@]}")
    sleep 0.05
  done
  [ -z "${STOP_TRACE:-}" ] || echo "devstack: killing groups still running: ${alive[*]}" >&2
  for pid in "${leaders[@]}"; do
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  # Killed processes stop running a moment later.
  local _
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    alive=()
    for pid in "${leaders[@]}"; do
      group_running "$pid" && alive+=("$pid")
    done
    [ ${#alive[@]} -gt 0 ] || return 0
    sleep 0.05
  done
}
