#!/usr/bin/env bash
# lintian finds nothing to report, at error or warning level, in the Debian
# package or in its debug package; the one override the package carries
# (the fixed link address) comes with a comment that gives its reason, and
# lintian uses it.
#
# Usage: lintian_test.sh CPACK BUILD_DIR
set -euo pipefail

for tool in lintian dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

cpack=$1
build=$(realpath "$2")

# shellcheck source=tests/packaging/build_packages.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_packages.sh"
build_packages "$cpack" "$build"
shopt -s nullglob
packages=("$work"/*.deb "$work"/*.ddeb)
((${#packages[@]} == 2)) || { ls -l "$work"; echo "FAIL: expected one .deb and one .ddeb"; exit 1; }

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# lintian warns on standard error when it runs as root; nothing else may
# appear there or on standard output.
status=0
lintian --fail-on error,warning "${packages[@]}" >tags 2>messages || status=$?
grep -v '^running with root privileges is not recommended!$' messages >>tags || true
if [[ $status != 0 || -s tags ]]; then
    cat tags
    fail "lintian --fail-on error,warning: status $status"
fi

# Every override is used, and every one is justified by a comment above it.
lintian --show-overrides --display-info "${packages[@]}" 2>/dev/null >all || true
overridden=$(sed -n 's/^O: //p' all)
[[ $overridden == 'dicionario: hardening-no-pie [usr/bin/dicionario]' ]] ||
    fail "overridden tags are"$'\n'"$overridden"
if grep -E 'unused-override|mismatched-override|malformed-override' all; then
    fail "lintian finds fault with an override"
fi
dpkg-deb -x "$work"/*.deb root
overrides=root/usr/share/lintian/overrides/dicionario
awk '/^#/ { comment = 1; next } /^$/ { comment = 0; next }
     !comment { print "FAIL: no comment gives the reason for: " $0; bad = 1 }
     { comment = 0 } END { exit bad }' "$overrides" || failed=1
echo "lintian: nothing at error or warning level; overridden: $overridden"
exit $failed
