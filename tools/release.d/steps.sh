# The step machinery of tools/release: every message names the step it comes from, and every step's
# output is kept in $logs (build/release-logs/), one file per step.

step=""
begin() {
  step="$1"
  echo "== release: $step"
}
fail() {
  echo "tools/release: step '$step' failed: $*" >&2
  exit 1
}
# Runs a command with its output in the step's log; on failure shows the log's end.
logged() {
  local log="$logs/${step// /-}.log"
  mkdir -p "$logs"
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "$1 exited with an error (whole output: $log)"
  fi
}
