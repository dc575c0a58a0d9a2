# shellcheck shell=bash
# Sourced by debian_source_package_test.sh. check_package_contents DEB DDEB
# SOURCE_DIR VERSION WORK_DIR checks what the two packages hold, working in
# WORK_DIR, and calls fail for every fault:
# - the package holds the stripped program, the gzipped manual page, the
#   copyright file, the changelog and the lintian override, every directory
#   and file with the usual modes and owned by root, with the package's
#   metadata and the C library found by dpkg-shlibdeps; the packaged program
#   runs;
# - the debug package holds the program's debug information at the path of
#   its build-id, and with it addr2line names the functions of the packaged
#   program's run-time error report.

check_package_contents() {
    local deb=$1 ddeb=$2 source=$3 version=$4 work=$5

    # Directories of a package that are not drwxr-xr-x root/root.
    odd_directories() { dpkg-deb -c "$1" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")'; }
    # Files (not directories) of a package: mode, owner, path and link target.
    files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $1, $2, $6, $7, $8 }' | sed 's/ *$//'; }
    field() { sed -n "s/^ $1: //p" <<<"$2"; }

    local package odd
    for package in "$deb" "$ddeb"; do
        odd=$(odd_directories "$package")
        [[ -z $odd ]] || fail "$(basename "$package") has directories"$'\n'"$odd"
    done

    local listing expected_files
    listing=$(files "$deb")
    echo "$listing"
    expected_files="-rwxr-xr-x root/root ./usr/bin/dicionario
-rw-r--r-- root/root ./usr/share/doc/dicionario/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/dicionario/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/dicionario
-rw-r--r-- root/root ./usr/share/man/man1/dicionario.1.gz"
    [[ $listing == "$expected_files" ]] || fail "package files are"$'\n'"$listing"

    # Metadata, as dpkg-deb -I shows it, against debian/control.
    local info maintainer architecture description long_description depends
    info=$(dpkg-deb -I "$deb")
    echo "$info"
    maintainer=$(sed -n 's/^Maintainer: //p' "$source/debian/control")
    architecture=$(dpkg --print-architecture)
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

    # The packaged files: the page as written, the changelog of this version
    # signed by the maintainer, a machine-readable copyright file, and a
    # stripped program that runs.
    local root=$work/root docs program status output signature
    dpkg-deb -x "$deb" "$root"
    docs=$root/usr/share/doc/dicionario
    gzip -dc "$root/usr/share/man/man1/dicionario.1.gz" | cmp "$source/doc/dicionario.1" - ||
        fail "packaged manual page differs"
    [[ $(gzip -dc "$docs/changelog.gz" | head -n 1) == "dicionario ($version) "* ]] ||
        fail "changelog begins: $(gzip -dc "$docs/changelog.gz" | head -n 1)"
    signature=$(gzip -dc "$docs/changelog.gz" | sed -n 's/^ -- \(.*>\)  .*/\1/p' | head -n 1)
    [[ $signature == "$maintainer" ]] || fail "changelog signed by $signature, not $maintainer"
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
    [[ $description =~ BuildID\[sha1\]=([0-9a-f]{2})([0-9a-f]+) ]] ||
        { fail "no build-id: $description"; return; }
    local debug_path=./usr/lib/debug/.build-id/${BASH_REMATCH[1]}/${BASH_REMATCH[2]}.debug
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
    # number reading, the return addresses (less one, to fall inside the
    # call) in the menu step, the program body and the start-up that called it.
    status=0
    echo um | "$program" >/dev/null 2>"$work/report" || status=$?
    [[ $status == 106 ]] || fail "packaged program after a letter: status $status"
    local addresses lookup address named expected_names
    mapfile -t addresses < <(sed -n 's/^  [$]0*\([0-9A-F]*\)$/\1/p' "$work/report")
    if ((${#addresses[@]} != 4)); then
        cat "$work/report"
        fail "report has ${#addresses[@]} address lines, not 4"
        return
    fi
    lookup=("0x${addresses[0]}")
    for address in "${addresses[@]:1}"; do lookup+=("$(printf '0x%X' $((0x$address - 1)))"); done
    named=$(addr2line -f -C -e "$root/$debug_path" "${lookup[@]}" | awk 'NR % 2 == 1 { sub(/\(.*/, ""); print }')
    expected_names=$'dicionario::read_number\ndicionario::menu_step\ndicionario::program_body\ndicionario::start_program'
    [[ $named == "$expected_names" ]] || fail "addr2line with the debug file names"$'\n'"$named"
    echo "report addresses ${lookup[*]}: $(tr '\n' ' ' <<<"$named")"
}
