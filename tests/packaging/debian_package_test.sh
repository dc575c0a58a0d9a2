#!/usr/bin/env bash
# cpack -G DEB builds dicionario_VERSION_ARCH.deb holding exactly the program
# and its manual page under /usr, with the package's metadata and the
# run-time libraries found by dpkg-shlibdeps, and the packaged program runs.
#
# Usage: debian_package_test.sh CPACK BUILD_DIR MANUAL_PAGE VERSION MAINTAINER
set -euo pipefail

for tool in dpkg dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

cpack=$1 version=$4 maintainer=$5
build=$(realpath "$2") page=$(realpath "$3")

# cpack keeps its staging tree under the directory given with -B, so every
# run works apart from any other.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >cpack.log 2>&1; then
    cat cpack.log
    echo "FAIL: cpack failed"
    exit 1
fi

architecture=$(dpkg --print-architecture)
deb=$work/dicionario_${version}_$architecture.deb
[[ -f $deb ]] || { ls -l "$work"; echo "FAIL: no $deb"; exit 1; }

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Contents: two files, owned by root, the program executable.
listing=$(dpkg-deb -c "$deb")
echo "$listing"
files=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' <<<"$listing")
expected_files=$'-rwxr-xr-x root/root ./usr/bin/dicionario\n-rw-r--r-- root/root ./usr/share/man/man1/dicionario.1'
[[ $files == "$expected_files" ]] || fail "package files are"$'\n'"$files"

# Metadata, as dpkg-deb -I shows it.
info=$(dpkg-deb -I "$deb")
echo "$info"
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[[ $(field Package) == dicionario ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$architecture" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Maintainer) == "$maintainer" ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Priority) == optional ]] || fail "Priority: $(field Priority)"
[[ $(field Installed-Size) =~ ^[0-9]+$ ]] || fail "Installed-Size: $(field Installed-Size)"
description=$(field Description)
long_description=$(sed -n '/^ Description: /,/^ [A-Z][A-Za-z-]*: /{/^  /p}' <<<"$info")
[[ -n $description && -n $long_description ]] || fail "Description needs a summary and a long text"
# The C library, with its version, as dpkg-shlibdeps gives it; the C++
# run-time is linked into the program.
depends=$(field Depends)
[[ $depends =~ (^|, )libc6\ \(\>=\ [0-9] ]] || fail "Depends lacks libc6: $depends"
[[ $depends != *libstdc++* ]] || fail "Depends names the C++ run-time: $depends"

# The packaged files are the page and a program that runs.
dpkg-deb -x "$deb" "$work/root"
cmp "$page" "$work/root/usr/share/man/man1/dicionario.1" || fail "packaged manual page differs"
status=0
output=$(printf '0\n' | "$work/root/usr/bin/dicionario") || status=$?
[[ $status == 0 && ${output##*$'\n'} == ' digite um numero :  saindo... ' ]] ||
    fail "packaged program: status $status, last line [${output##*$'\n'}]"
exit $failed
