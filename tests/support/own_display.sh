#!/bin/sh
# Runs a test on an X server of its own. Tests that press keys need their window to stay the
# active one: on a display shared with other tests running at the same time, a window shown
# by another test takes the input focus, and the window's shortcuts stop answering.
set -e
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
# The server writes its display number once it takes connections.
tries=0
while [ ! -s "$dir/display" ]; do
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 200 ]; then
        echo "own_display: Xvfb did not start" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.05
done
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
"$@"
