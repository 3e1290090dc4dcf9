#!/bin/sh
# The window as a screen reader sees it: starts the program on a virtual display inside a
# private session bus with the accessibility bus, and checks the names AT-SPI lists
# (atspi_names.py) and the colour the picture view's keyboard cursor describes.
#
#   tests/app/atspi_test.sh [PROGRAM]      (default build/program/tintavo)
#
# Exits 77 ("skipped") with the reason when a needed tool is missing or no session bus can
# be started; CI installs them all (the Makefile's DEPS).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=$(realpath "${1:-$root/build/program/tintavo}")
# Debian's own interpreter: the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0) live there.
python=/usr/bin/python3

skip() { echo "atspi: $*, skipped"; exit 77; }
for tool in xvfb-run xdotool dbus-run-session "$python"; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
"$python" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' \
    2>/dev/null || skip "the AT-SPI bindings (gir1.2-atspi-2.0, python3-gi) are missing"
[ -e /usr/share/dbus-1/services/org.a11y.Bus.service ] || skip "at-spi2-core is missing"

if [ -z "${TINTAVO_ATSPI_BUS:-}" ]; then
    # A bus and a display of its own, never the user's.
    export TINTAVO_ATSPI_BUS=1
    if ! dbus-run-session -- true 2>/dev/null; then
        skip "no session bus can be started"
    fi
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$program"
fi
[ -x "$program" ] || { echo "atspi: no program at $program"; exit 2; }

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/tintavo-atspi-XXXXXX")
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    rm -rf "$sandbox"
}
trap cleanup EXIT INT TERM

export HOME="$sandbox/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
export XDG_DATA_DIRS="$sandbox/share" XDG_CONFIG_DIRS="$sandbox/etc/xdg"
export XDG_RUNTIME_DIR="$sandbox/run"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
export LANGUAGE=en LC_ALL=C.UTF-8 LANG=C.UTF-8
unset QT_QPA_PLATFORM
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# A portable copy whose update check goes to a closed loopback port, never out.
mkdir -p "$sandbox/app"
cp "$program" "$sandbox/app/tintavo"
printf '[Settings]\nWebSite=http://127.0.0.1:9\n' > "$sandbox/app/settings.ini"
# Opened with a picture, so that the view's keyboard cursor has colours to tell.
cp "$root/tests/data/engine/small-photo.jpg" "$sandbox/photo.jpg"
"$sandbox/app/tintavo" "$sandbox/photo.jpg" > "$sandbox/stdout.txt" 2>&1 &
app_pid=$!

status=0
timeout 60 "$python" "$here/atspi_names.py" || status=$?
if [ "$status" -ne 0 ]; then
    echo "--- program output"
    cat "$sandbox/stdout.txt"
fi
exit "$status"
