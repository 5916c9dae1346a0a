# The start the demo's end-to-end scripts share, sourced by each: the build and source
# folders, a work folder removed at exit (together with every server started through
# start_server), release 1 of the demo packed into $work/package, and the checks the
# scripts read their runs' output with.
set -euo pipefail
build=${CORVANE_BUILD_DIR:?}
source=${CORVANE_SOURCE_DIR:?}
work=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

"$build/apps/corvane-pack" --source "$source/demo/content" --out "$work/package" \
  --content-version 1 >/dev/null

fail() { echo "FAIL: $1"; [ -z "${2:-}" ] || echo "$2"; exit 1; }
# expect TEXT LINE: TEXT has the line (or part of a line) LINE.
expect() { grep -qF -- "$2" <<<"$1" || fail "no line '$2' in:" "$1"; }

# start_server NAME WORD COMMAND...: runs COMMAND in the background with its output in
# $work/NAME.out and NAME.err and waits, at most 20 s, for a line of its output that begins
# with WORD (the server saying where it listens).
start_server() {
  local name=$1 word=$2
  shift 2
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  servers+=($!)
  for _ in $(seq 400); do
    grep -q "^$word " "$work/$name.out" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the $name server did not start" "$(cat "$work/$name.out" "$work/$name.err")"
}
# The value after WORD on the server's line that begins with it.
server_says() { awk -v w="$2" '$1 == w {print $2}' "$work/$1.out"; }
