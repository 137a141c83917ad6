#!/bin/sh
# Runs a test inside its own D-Bus session with a fresh gnome-keyring, so the real
# QtKeychain backend (Secret Service) is used and nothing touches the user's session or
# keyring. The keyring is unlocked; with --refusing first it has no keyring yet and every
# prompt to make one is refused, as when the user cancels the keyring's dialog.
set -e
refusing=
if [ "$1" = --refusing ]; then refusing=1; shift; fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if [ -z "$refusing" ]; then
    exec dbus-run-session -- sh -c 'eval "$(printf korvel | gnome-keyring-daemon --unlock --components=secrets)"; export GNOME_KEYRING_CONTROL; exec "$0" "$@"' "$@"
fi
# The keyring's prompter is a service of this bus that ends at once without an answer.
mkdir -p "$home/services"
printf '[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/bin/false\n' >"$home/services/org.gnome.keyring.SystemPrompter.service"
cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <servicedir>$home/services</servicedir>
  <include>/usr/share/dbus-1/session.conf</include>
</busconfig>
CONF
exec dbus-run-session --config-file="$home/bus.conf" -- sh -c 'eval "$(gnome-keyring-daemon --start --components=secrets)"; export GNOME_KEYRING_CONTROL; exec "$0" "$@"' "$@"
