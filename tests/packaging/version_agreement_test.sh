#!/usr/bin/env bash
# One version everywhere a user or a tool reads it: the project's version in
# CMake, the latest entry of debian/changelog (the Debian package's
# version), the manual page's title line, and the package file names that
# the README gives.
#
# Usage: version_agreement_test.sh VERSION CHANGELOG MANUAL_PAGE README
set -euo pipefail

version=$1 changelog=$2 page=$3 readme=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The first line of the changelog: "dicionario (VERSION) DISTRIBUTION; ...".
first=$(head -n 1 "$changelog")
[[ $first =~ ^dicionario\ \(([^\)]*)\)\  ]] || fail "the changelog begins: $first"
[[ ${BASH_REMATCH[1]-} == "$version" ]] ||
    fail "the latest changelog entry is version ${BASH_REMATCH[1]-none}, the project $version"

# .TH DICIONARIO 1 DATE "dicionario VERSION" "User Commands"
title=$(grep -m 1 '^\.TH ' "$page" || true)
[[ $title =~ \"dicionario\ ([^\"]*)\" ]] || fail "the manual page's title line: $title"
[[ ${BASH_REMATCH[1]-} == "$version" ]] ||
    fail "the manual page's title line names version ${BASH_REMATCH[1]-none}, the project $version"

# Every package file the README names carries the version.
named=$(grep -o 'dicionario\(-dbgsym\)\?_[^_ ]*_' "$readme" | sort -u || true)
[[ -n $named ]] || fail "the README names no package file"
while read -r file; do
    [[ -z $file || $file == *"_${version}_" ]] ||
        fail "the README names ${file}…, the project's version is $version"
done <<<"$named"

((failed == 0)) && echo "version $version in CMake, the changelog, the manual page and the README"
exit $failed
