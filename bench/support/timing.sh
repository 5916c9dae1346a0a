# Sourced by the comparison scripts of bench/: wall-clock timing of whole commands and the
# medians of several runs.
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# timed NAME COMMAND...: runs COMMAND and appends its wall time in seconds to the array NAME.
timed() {
  local -n times=$1
  shift
  local t0 t1
  t0=$(now)
  "$@"
  t1=$(now)
  times+=("$(calc "$t1 - $t0")")
}
# median_of NAME: the median of the times in the array NAME.
median_of() {
  local -n of=$1
  printf '%s\n' "${of[@]}" | median
}
