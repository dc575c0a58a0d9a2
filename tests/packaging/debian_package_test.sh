#!/usr/bin/env bash
# cpack builds dicionario_VERSION_ARCH.deb and dicionario-dbgsym_VERSION_ARCH.ddeb.
# The package holds the stripped program, the gzipped manual page, the
# copyright file, the changelog and the lintian override, with the package's
# metadata and the run-time libraries found by dpkg-shlibdeps; the packaged
# program runs. The debug package holds the program's debug information at
# the path of its build-id, and with it addr2line names the functions of the
# packaged program's run-time error report.
#
# Usage: debian_package_test.sh CPACK BUILD_DIR MANUAL_PAGE VERSION MAINTAINER
set -euo pipefail

for tool in dpkg dpkg-deb dpkg-shlibdeps file addr2line; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

cpack=$1 version=$4 maintainer=$5
build=$(realpath "$2") page=$(realpath "$3")

# shellcheck source=tests/packaging/build_packages.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_packages.sh"
build_packages "$cpack" "$build"

architecture=$(dpkg --print-architecture)
deb=$work/dicionario_${version}_$architecture.deb
ddeb=$work/dicionario-dbgsym_${version}_$architecture.ddeb
for package in "$deb" "$ddeb"; do
    [[ -f $package ]] || { ls -l "$work"; echo "FAIL: no $package"; exit 1; }
done

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Files (not directories) of a package: mode, owner, path and link target.
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $1, $2, $6, $7, $8 }' | sed 's/ *$//'; }

listing=$(files "$deb")
echo "$listing"
expected_files="-rwxr-xr-x root/root ./usr/bin/dicionario
-rw-r--r-- root/root ./usr/share/doc/dicionario/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/dicionario/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/dicionario
-rw-r--r-- root/root ./usr/share/man/man1/dicionario.1.gz"
[[ $listing == "$expected_files" ]] || fail "package files are"$'\n'"$listing"

# Metadata, as dpkg-deb -I shows it.
info=$(dpkg-deb -I "$deb")
echo "$info"
field() { sed -n "s/^ $1: //p" <<<"$2"; }
[[ $(field Package "$info") == dicionario ]] || fail "Package: $(field Package "$info")"
[[ $(field Version "$info") == "$version" ]] || fail "Version: $(field Version "$info")"
[[ $(field Architecture "$info") == "$architecture" ]] || fail "Architecture: $(field Architecture "$info")"
[[ $(field Maintainer "$info") == "$maintainer" ]] || fail "Maintainer: $(field Maintainer "$info")"
[[ $(field Section "$info") == utils ]] || fail "Section: $(field Section "$info")"
[[ $(field Priority "$info") == optional ]] || fail "Priority: $(field Priority "$info")"
[[ $(field Installed-Size "$info") =~ ^[0-9]+$ ]] || fail "Installed-Size: $(field Installed-Size "$info")"
description=$(field Description "$info")
long_description=$(sed -n '/^ Description: /,/^ [A-Z][A-Za-z-]*: /{/^  /p}' <<<"$info")
[[ -n $description && -n $long_description ]] || fail "Description needs a summary and a long text"
# The C library, with its version, as dpkg-shlibdeps gives it; the C++
# run-time is linked into the program.
depends=$(field Depends "$info")
[[ $depends =~ (^|, )libc6\ \(\>=\ [0-9] ]] || fail "Depends lacks libc6: $depends"
[[ $depends != *libstdc++* ]] || fail "Depends names the C++ run-time: $depends"

# The packaged files: the page as written, the changelog of this version, a
# machine-readable copyright file, and a stripped program that runs.
root=$work/root
dpkg-deb -x "$deb" "$root"
docs=$root/usr/share/doc/dicionario
gzip -dc "$root/usr/share/man/man1/dicionario.1.gz" | cmp "$page" - || fail "packaged manual page differs"
changelog_head=$(gzip -dc "$docs/changelog.gz" | head -n 1)
[[ $changelog_head == "dicionario ($version) "* ]] || fail "changelog begins: $changelog_head"
[[ $(head -n 1 "$docs/copyright") == 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ]] ||
    fail "copyright is not in the machine-readable format"
program=$root/usr/bin/dicionario
description=$(file -b "$program")
[[ $description == *', stripped'* ]] || fail "packaged program: $description"
status=0
output=$(printf '0\n' | "$program") || status=$?
[[ $status == 0 && ${output##*$'\n'} == ' digite um numero :  saindo... ' ]] ||
    fail "packaged program: status $status, last line [${output##*$'\n'}]"

# The debug package: one debug file, at the path of the program's build-id.
[[ $description =~ BuildID\[sha1\]=([0-9a-f]{2})([0-9a-f]+) ]] || { echo "FAIL: no build-id: $description"; exit 1; }
debug_path=./usr/lib/debug/.build-id/${BASH_REMATCH[1]}/${BASH_REMATCH[2]}.debug
listing=$(files "$ddeb")
echo "$listing"
expected_files="-rw-r--r-- root/root $debug_path
lrwxrwxrwx root/root ./usr/share/doc/dicionario-dbgsym -> dicionario"
[[ $listing == "$expected_files" ]] || fail "debug package files are"$'\n'"$listing"
info=$(dpkg-deb -I "$ddeb")
[[ $(field Package "$info") == dicionario-dbgsym ]] || fail "debug Package: $(field Package "$info")"
[[ $(field Depends "$info") == "dicionario (= $version)" ]] || fail "debug Depends: $(field Depends "$info")"
dpkg-deb -x "$ddeb" "$root"

# A letter at the option prompt: the report's first address lies in the
# number reading, the return addresses (less one, to fall inside the call)
# in the menu step, the program body and the start-up that called it.
status=0
echo um | "$program" >/dev/null 2>"$work/report" || status=$?
[[ $status == 106 ]] || fail "packaged program after a letter: status $status"
mapfile -t addresses < <(sed -n 's/^  [$]0*\([0-9A-F]*\)$/\1/p' "$work/report")
if ((${#addresses[@]} != 4)); then
    cat "$work/report"
    fail "report has ${#addresses[@]} address lines, not 4"
else
    lookup=("0x${addresses[0]}")
    for address in "${addresses[@]:1}"; do lookup+=("$(printf '0x%X' $((0x$address - 1)))"); done
    named=$(addr2line -f -C -e "$root/$debug_path" "${lookup[@]}" | awk 'NR % 2 == 1 { sub(/\(.*/, ""); print }')
    expected_names=$'dicionario::read_number\ndicionario::menu_step\ndicionario::program_body\ndicionario::start_program'
    [[ $named == "$expected_names" ]] || fail "addr2line with the debug file names"$'\n'"$named"
    echo "report addresses ${lookup[*]}: $(tr '\n' ' ' <<<"$named")"
fi
exit $failed
