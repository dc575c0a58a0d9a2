#!/usr/bin/env bash
# The source tree is a Debian source package that Debian's own tools build.
# From a copy of the tracked files, dpkg-buildpackage makes the source
# package, dicionario_VERSION_ARCH.deb and its debug package
# dicionario-dbgsym_VERSION_ARCH.deb; lintian --pedantic finds nothing at
# error or warning level in them, and every override it applies comes with
# its reason. A second build, later, from a copy at a path of another length
# made and built under umask 077, gives both packages byte for byte again.
# What the packages hold is checked by debian_package_contents.sh.
#
# The builds skip the test suite (DEB_BUILD_OPTIONS=nocheck), and the test
# skips itself inside a package build, which runs this suite: it would build
# the package again within itself.
#
# Usage: debian_source_package_test.sh SOURCE_DIR VERSION
set -euo pipefail

if [[ -n ${DEB_RULES_REQUIRES_ROOT-} ]]; then
    echo "SKIP: running inside a package build (DEB_RULES_REQUIRES_ROOT is set by dpkg-buildpackage), which does not build the package again"
    exit 77
fi
for tool in dpkg-buildpackage dh dpkg-deb lintian file addr2line; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
source=$(realpath "$1") version=$2
# shellcheck source=tests/packaging/tracked_sources.sh
source "$(dirname "${BASH_SOURCE[0]}")/tracked_sources.sh"
require_git_tree "$source"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# build UMASK TREE [OPTION...]: copies the tracked files, as they stand in
# the work tree, into TREE under UMASK and runs dpkg-buildpackage there
# under that umask, without the test suite; the results land beside TREE.
build() {
    local mask=$1 tree=$2
    shift 2
    (
        umask "$mask"
        copy_tracked_sources "$source" "$tree"
        cd "$tree"
        env -u SOURCE_DATE_EPOCH DEB_BUILD_OPTIONS=nocheck \
            dpkg-buildpackage -us -uc -Pnocheck "$@" >"$tree.log" 2>&1
    ) || { tail -n 40 "$tree.log"; echo "FAIL: dpkg-buildpackage in $tree"; exit 1; }
}

architecture=$(dpkg --print-architecture)
packages=("dicionario_${version}_$architecture.deb" "dicionario-dbgsym_${version}_$architecture.deb")
first=$work/a
second=$work/second-build-at-a-longer-path
build 022 "$first/dicionario"
for package in "${packages[@]}" "dicionario_$version.dsc"; do
    [[ -f $first/$package ]] || { ls -l "$first"; echo "FAIL: the build made no $package"; exit 1; }
done

# lintian on everything the build made: the source package and both binary
# packages, every tag shown, overridden ones too (which is why --fail-on
# would count the overridden warning; the levels are read from the tags).
# It warns on standard error when it runs as root; nothing else may appear
# there.
changes=$first/dicionario_${version}_$architecture.changes
status=0
lintian --pedantic --display-info --show-overrides "$changes" \
    >"$work/lintian" 2>"$work/lintian.stderr" || status=$?
grep -v '^running with root privileges is not recommended!$' "$work/lintian.stderr" >>"$work/lintian" || true
tags() { grep -c "^$1: " "$work/lintian" || true; }
tag_names() { sed -n "s/^$1: [^ ]*: \([^ ]*\).*/\1/p" "$work/lintian" | sort -u | paste -sd, -; }
seen="lintian --pedantic: $(tags E) errors, $(tags W) warnings, $(tags I) info ($(tag_names I)), $(tags P) pedantic ($(tag_names P)), $(tags O) overridden ($(tag_names O))"
echo "$seen"
if [[ $status != 0 ]] || grep -qv '^[EWIPXON]: ' "$work/lintian" || grep -q '^[EW]: ' "$work/lintian"; then
    cat "$work/lintian"
    fail "lintian --pedantic (exit status $status) reports the above at error or warning level, or besides its tags"
fi
if grep -E 'unused-override|mismatched-override|malformed-override' "$work/lintian"; then
    fail "lintian finds fault with an override"
fi

# Every override in the source tree has a comment right above it that gives
# its reason.
shopt -s nullglob
overrides=("$source"/debian/*lintian-overrides "$source"/debian/source/lintian-override[s])
((${#overrides[@]} > 0)) || fail "no lintian override in $source/debian"
for file in "${overrides[@]}"; do
    awk -v file="${file#"$source"/}" '
        /^#/ { comment = 1; next }
        /^[[:space:]]*$/ { comment = 0; next }
        !comment { print "FAIL: " file ": no comment gives the reason for: " $0; bad = 1 }
        { comment = 0 }
        END { exit bad }' "$file" || failed=1
done

# The second build: another path, another umask, later.
sleep 1
build 077 "$second/src/dicionario" -b
for package in "${packages[@]}"; do
    if cmp "$first/$package" "$second/src/$package"; then
        echo "same bytes from both builds: $package $(sha256sum <"$first/$package" | cut -c 1-16)"
    else
        fail "$package differs between the builds in $first and $second/src"
        if command -v diffoscope >/dev/null; then
            diffoscope --text - "$first/$package" "$second/src/$package" | head -n 60 || true
        else
            diff <(dpkg-deb -c "$first/$package") <(dpkg-deb -c "$second/src/$package") || true
        fi
    fi
done

# shellcheck source=tests/packaging/debian_package_contents.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian_package_contents.sh"
check_package_contents "$first/${packages[0]}" "$first/${packages[1]}" "$source" "$version" "$work"
exit $failed
