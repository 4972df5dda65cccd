#!/bin/sh
# A fake `log` for tests. It serves the case named by the value after "--predicate"
# ("default" without one) from the folder $LUMORA_FAKE_LOG_DIR:
#   NAME.args    written: the arguments received, one per line
#   NAME.hold    while it exists (20 s at most), the fake waits before answering
#   NAME.done    written when the fake has answered
#   NAME.json    printed to standard output
#   NAME.endless when it exists, output never ends (until the reader stops)
#   NAME.hung    when it exists, the fake never answers and never exits (until it is killed)
#   NAME.stderr  printed to standard error
#   NAME.pid     written: the fake's process id, one line per run
#   NAME.status  the exit status (0 when absent)
#   NAME.feed    a FIFO: its lines are printed as the test writes them, until it closes
# `log stream` is served by the case "stream-NAME".
dir=${LUMORA_FAKE_LOG_DIR:?}
name=default
previous=
for argument in "$@"; do
  [ "$previous" = "--predicate" ] && name=$argument
  previous=$argument
done
[ "$1" = stream ] && name="stream-$name"
: > "$dir/$name.args"
for argument in "$@"; do
  printf '%s\n' "$argument" >> "$dir/$name.args"
done
echo $$ >> "$dir/$name.pid"
if [ -e "$dir/$name.hung" ]; then
  while :; do sleep 1; done
fi
waited=0
while [ -e "$dir/$name.hold" ] && [ "$waited" -lt 1000 ]; do
  sleep 0.02
  waited=$((waited + 1))
done
[ -e "$dir/$name.stderr" ] && cat "$dir/$name.stderr" >&2
if [ -e "$dir/$name.endless" ]; then
  printf '['
  while :; do printf '{"eventMessage":"more and more output"},'; done
fi
[ -e "$dir/$name.json" ] && cat "$dir/$name.json"
[ -p "$dir/$name.feed" ] && cat "$dir/$name.feed"
status=0
[ -e "$dir/$name.status" ] && status=$(cat "$dir/$name.status")
: > "$dir/$name.done"
exit "$status"
