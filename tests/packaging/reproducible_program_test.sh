#!/usr/bin/env bash
# The program built with the default preset is the same, byte for byte,
# from two copies of the source tree at paths of different lengths, made
# and built under umask 022 and 077: it holds no path of the machine that
# built it, and the build-id, which hashes the whole file, is the same too.
#
# Usage: reproducible_program_test.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
# shellcheck source=tests/packaging/tracked_sources.sh
source "$(dirname "${BASH_SOURCE[0]}")/tracked_sources.sh"
require_git_tree "$source"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# build UMASK TREE: the program alone, as the quick start builds it.
build() {
    (
        umask "$1"
        copy_tracked_sources "$source" "$2"
        cd "$2"
        cmake --preset default -DDICIONARIO_TESTS=OFF >"$2.log" 2>&1 &&
            cmake --build --preset default --target dicionario >>"$2.log" 2>&1
    ) || { cat "$2.log"; echo "FAIL: the build in $2"; exit 1; }
}
first=$work/a/dicionario
second=$work/another-path-of-another-length/src/dicionario
build 022 "$first"
build 077 "$second"

failed=0
for tree in "$first" "$second"; do
    if grep -q -a -F "$work" "$tree/build/dicionario"; then
        echo "FAIL: $tree/build/dicionario names the path of its build"
        strings -a "$tree/build/dicionario" | grep -F "$work" | head -n 5
        failed=1
    fi
done
if cmp "$first/build/dicionario" "$second/build/dicionario"; then
    echo "the same program from both paths: $(sha256sum <"$first/build/dicionario" | cut -c 1-16)"
else
    failed=1
fi
exit $failed
