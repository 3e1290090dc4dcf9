#!/bin/sh
# The translations know every text of the code: lupdate, run over the window's sources into
# copies of the .ts files, finds no new text (unfinished) and none gone (vanished).
#   translations_current.sh LUPDATE SOURCE_DIR
set -eu
lupdate=$1
source_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tintavo-ts-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$source_dir"/i18n/*.ts "$work/"
cd "$source_dir"
"$lupdate" -silent -locations none -I "$source_dir" ui files about program -ts "$work"/*.ts
status=0
for ts in "$work"/*.ts; do
    if grep -n 'type="unfinished"\|type="vanished"\|type="obsolete"' "$ts"; then
        echo "$(basename "$ts"): texts above need translating (new) or removing (gone):"
        echo "  cmake --build build --target tintavo_gui_lupdate, then translate them"
        status=1
    fi
done
exit $status
