#!/usr/bin/env bash
# Builds the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer and runs it,
# with a MariaDB server of its own on a free loopback port; builds the Release tree with its tests;
# runs the thread check (scripts/tsan.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
scripts/setup.sh
scripts/format-check.sh
BUILD=${LEDGRIX_TEST_BUILD:-$ROOT/build-test}
BUILD=${BUILD%/}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLEDGRIX_SANITIZE=ON
cmake --build "$BUILD" -j "$(nproc)"
# The Release tree with its tests: warnings are errors there too, also those only the optimizer sees.
cmake -S . -B "$BUILD-release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD-release" -j "$(nproc)"

# shellcheck source=scripts/mariadb.sh
source scripts/mariadb.sh
mariadb_start "$BUILD/mariadb"
trap 'mariadb_stop' EXIT

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 600

# Starts the configuration program with the README's command line and ends it as the desktop
# does once its window shows; it must end in order, without a box.
readme_window() {
    local dir pid status=0
    dir=$(mktemp -d)
    LEDGRIX_WINDOW_DIR=$dir XDG_CONFIG_HOME=$dir LEDGRIX_MSGBOX=stderr "$@" 2>"$dir/stderr" &
    pid=$!
    for _ in $(seq 1 300); do
        compgen -G "$dir/LedgrixConfig*.caption" >/dev/null && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    compgen -G "$dir/LedgrixConfig*.caption" >/dev/null || { echo "README: no window for $*"; cat "$dir/stderr"; exit 1; }
    kill -TERM $pid
    wait $pid || status=$?
    if [ $status -ne 0 ] || grep -q '^MSGBOX|' "$dir/stderr"; then
        echo "README: $* ended with status $status"
        cat "$dir/stderr"
        exit 1
    fi
    rm -rf "$dir"
}

# The README's path, as a newcomer takes it: the demo, then the configuration program opened on
# the demo's workstation with the README's own command.
echo "README: scripts/demo.sh, then the configuration program on the demo"
scripts/demo.sh >"$BUILD/readme-demo.log" 2>&1 || { cat "$BUILD/readme-demo.log"; exit 1; }
read -r -a OPEN <<<"$(sed -n 's/^    \(build\/bin\/LedgrixConfig .*\)$/\1/p' README.md | head -n 1)"
[ ${#OPEN[@]} -gt 0 ] || { echo "README: no command opens the demo in LedgrixConfig"; exit 1; }
readme_window "${OPEN[@]}"
echo "README: LedgrixConfig showed the demo and ended in order"

# A project and workstation of one's own: the README's commands as written, up to the window of
# the configuration program, which must then open the new workstation.
echo "README: a project and workstation of one's own"
rm -rf build/Project/Plant
sed -n '/^## A project and workstation of your own/,/^## A new/s/^       \(.*\)$/\1/p' README.md >"$BUILD/readme-own.sh"
OWN=$(sed -n '/^build\/bin\/LedgrixConfig [^/]*$/{p;q}' "$BUILD/readme-own.sh")
[ -n "$OWN" ] || { echo "README: no command opens the new workstation"; exit 1; }
sed -i "\|^$OWN\$|,\$d" "$BUILD/readme-own.sh"
OWNDIR=$(mktemp -d)
if ! LEDGRIX_WINDOW_DIR=$OWNDIR LEDGRIX_MSGBOX=stderr bash -e "$BUILD/readme-own.sh" 2>"$OWNDIR/stderr" ||
    grep -q '^MSGBOX|' "$OWNDIR/stderr"; then
    echo "README: the steps of one's own project failed"
    cat "$BUILD/readme-own.sh" "$OWNDIR/stderr"
    exit 1
fi
rm -rf "$OWNDIR"
read -r -a OPEN <<<"$OWN"
readme_window "${OPEN[@]}"
echo "README: the new project's workstation opened in LedgrixConfig"

# The thread check: the database layer's, the writers', the runtime's and the tag-manager
# library's tests under ThreadSanitizer, with a MariaDB server of their own.
LEDGRIX_TSAN_BUILD="$BUILD-tsan" scripts/tsan.sh
