#!/usr/bin/env bash
# Checks that includes point down only: no Qt below the window, no window folder from a
# library, update/ not from services/ or platform/, services/ not from platform/, the zoom
# window not from the main window, and within the engine each folder only from those below it. Prints each include that points the wrong way and exits
# non-zero when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
# check FOLDERS PATTERN WHY: no tracked *.cpp/*.h under FOLDERS has an include matching PATTERN.
check() {
    local folders=$1 pattern=$2 why=$3 hits
    # shellcheck disable=SC2086
    hits=$(git ls-files -- $folders | grep -E '\.(cpp|h)$' |
        xargs -r grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" || true)
    if [ -n "$hits" ]; then
        printf '%s\n%s\n' "$why:" "$hits"
        status=1
    fi
}

libraries="engine platform services update batch tools/cli"
check "$libraries" 'Q[A-Za-z]+|qt' 'Qt included below the window'
check "$libraries" '(ui|files|about|program)/' 'a window folder included from a library'
check "services platform" 'update/' 'update/ included from services/ or platform/'
check "platform" 'services/' 'services/ included from platform/'
check "platform services update" 'batch/' 'batch/ included from a library below it'
check "engine" '(platform|services|update|batch|tools)/' 'a library above the engine included from the engine'
# The engine's folders, lowest first: each may include its own and those before it.
engine_order="core formats mask render selection stream session keep"
above=$engine_order
for folder in $engine_order; do
    above=${above#"$folder"}
    above=${above# }
    [ -n "$above" ] || break
    check "engine/$folder" "engine/(${above// /|})/" "an engine folder above engine/$folder included from it"
done
# Every engine source lives in one of those folders.
stray=$(git ls-files -- engine | grep -E '\.(cpp|h)$' | grep -vE "^engine/(${engine_order// /|})/" || true)
if [ -n "$stray" ]; then
    printf '%s\n%s\n' 'engine sources outside the engine'"'"'s folders:' "$stray"
    status=1
fi
check "files about ui" 'program/' 'the main window included from a window part'
check "ui" '(files|about)/' 'a window part included from ui/'
check "program/ZoomWindow.h program/ZoomWindow.cpp program/ZoomView.cpp" 'program/U_MainDlg' \
    'the main window included from the zoom window'

exit $status
