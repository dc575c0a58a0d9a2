#!/usr/bin/env bash
# cmake --install into a temporary prefix puts exactly the program and its
# manual page there, man finds the page (also through PATH alone), and the
# installed program runs.
#
# Usage: install_test.sh CMAKE BUILD_DIR MANUAL_PAGE [EMULATOR...]
# where EMULATOR is what starts the program of a cross build.
set -euo pipefail
cmake=$1 build=$2 page=$3
shift 3
emulator=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install failed"
    exit 1
fi

installed=$(cd "$prefix" && find . ! -type d | sort)
expected=$'./bin/dicionario\n./share/man/man1/dicionario.1'
if [[ $installed != "$expected" ]]; then
    printf 'FAIL: installed files\n%s\nexpected\n%s\n' "$installed" "$expected"
    exit 1
fi

[[ -x $prefix/bin/dicionario ]] || { echo "FAIL: bin/dicionario is not executable"; exit 1; }
cmp "$page" "$prefix/share/man/man1/dicionario.1" ||
    { echo "FAIL: installed manual page differs from $page"; exit 1; }

# man finds the page under the prefix.
if command -v man >/dev/null; then
    # A build run under a faked clock preloads libfaketime into every
    # process, and the library opens shared memory as each one starts; the
    # seccomp sandbox in which man runs its formatting commands refuses
    # that, and the commands fail. man leaves out its sandbox there alone.
    if [[ ${LD_PRELOAD-} == *libfaketime* ]]; then
        export MAN_DISABLE_SECCOMP=1
    fi
    shown=$(LC_ALL=C MANPAGER=cat MANWIDTH=80 man -M "$prefix/share/man" dicionario 2>&1) || true
    [[ $shown == *'dicionario - small Portuguese-to-English dictionary'* ]] ||
        { echo "$shown"; echo "FAIL: man -M $prefix/share/man dicionario"; exit 1; }
    # With the prefix's bin on PATH, and no MANPATH, man finds the page by
    # itself.
    found=$(env -u MANPATH PATH="$prefix/bin:$PATH" man -w dicionario 2>&1) || true
    [[ $found == "$prefix/share/man/man1/dicionario.1" ]] ||
        { echo "FAIL: with $prefix/bin on PATH, man -w dicionario gives: $found"; exit 1; }
else
    echo "note: man is not installed; not asked for the page"
fi

# Option 0 at once: the last line of the run and a normal end.
status=0
output=$(printf '0\n' | "${emulator[@]}" "$prefix/bin/dicionario") || status=$?
last_line=${output##*$'\n'}
if [[ $status != 0 || $last_line != ' digite um numero :  saindo... ' ]]; then
    printf 'FAIL: installed program: status %s, last line [%s]\n' "$status" "$last_line"
    exit 1
fi
echo "installed and ran: ${expected/$'\n'/ }"
