#!/bin/sh
# Fails when an executable's library search path (RPATH or RUNPATH) has an entry that is
# empty or relative: the loader reads those against the current directory, and a library
# left there by anyone would be loaded into the app. Entries must be absolute or $ORIGIN's.
status=0
for file in "$@"; do
  paths=$(readelf -d "$file" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
  [ -n "$paths" ] || continue
  if ! printf '%s\n' "$paths" | awk -F: '{ for (i = 1; i <= NF; i++) if ($i !~ /^(\/|\$ORIGIN(\/|$))/) bad = 1 } END { exit bad }'; then
    echo "$file: the library search path \"$paths\" has an empty or relative entry"
    status=1
  fi
done
exit $status
