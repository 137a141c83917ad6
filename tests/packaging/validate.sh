#!/bin/sh
# The validators of the desktop files, strictly: any complaint fails.
#   validate.sh desktop FILE.desktop
#   validate.sh metainfo FILE.metainfo.xml VERSION   (VERSION must be its newest release)
set -u
case "$1" in
  desktop)
    out=$(desktop-file-validate "$2" 2>&1)
    status=$?
    [ -n "$out" ] && printf '%s\n' "$out"
    [ "$status" -eq 0 ] && [ -z "$out" ]
    ;;
  metainfo)
    appstreamcli validate --no-net --strict "$2" || exit 1
    newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$2" | head -n 1)
    if [ "$newest" != "$3" ]; then
      echo "the newest release in $2 is '$newest', the project is $3"
      exit 1
    fi
    ;;
  *)
    echo "usage: validate.sh desktop|metainfo FILE [VERSION]" >&2
    exit 2
    ;;
esac
