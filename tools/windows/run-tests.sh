#!/usr/bin/env bash
# tools/windows/run-tests.sh BUILD_DIR [CTEST ARGS...]
#
# Runs the Windows build's tests under Wine. Call it through tools/netns-run
# with the names of BUILD_DIR/netns-hosts.txt: Wine creates its sockets in
# the Wine server, so the server is started here, inside the namespace, and
# lives for the whole run (a server started per program costs seconds each).
# The Wine prefix is the build tree's own, so runs of other trees never meet
# this server; the zh_CN locale gives it the ANSI code page 936.
set -euo pipefail
dir=$(cd "$1" && pwd); shift
export WINEPREFIX=$dir/wine-prefix
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: nothing here needs them, and there is no network.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=zh_CN.UTF-8
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# The first program sets the prefix up (once per build tree) and starts
# Wine's own services; the tests then start at once.
wine cmd /c exit >/dev/null 2>&1 || true
ctest --test-dir "$dir" --output-on-failure --timeout 900 "$@"
