#!/usr/bin/env bash
# The install commands that the documents give run as they stand. Every
# apt-get (or apt) command in them, in a code block or in an inline code span,
# is written in one of the README's two forms: with sudo before each apt-get,
# for a user who has sudo, or without sudo for root, and then the same
# command with sudo before each apt-get is given in the same document as
# well. Every package that an install command names is in the distribution's
# lists, as apt-cache knows them. Each document must give at least one
# install command, so that a reading that finds none cannot pass.
#
# Without apt-cache, or without package lists (before the first apt-get
# update), the forms are still checked, and the packages are not: the test
# fails if a form is wrong and reports itself skipped (77) otherwise.
#
# Usage: install_lines_test.sh DOCUMENT...
set -euo pipefail
set -f # the words of a command are split on blanks, never expanded as globs

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The commands of DOCUMENT that mention apt-get or apt, one a line, each as
# "LINE<tab>COMMAND": every line of a fenced code block (a line that ends in
# a backslash goes on in the next), and every inline code span of the text.
apt_commands() {
    awk '
        function mentions_apt(text) { return text ~ /(^|[^[:alnum:]_-])apt(-get)?([[:space:]]|$)/ }
        /^[[:space:]]*```/ { fenced = !fenced; held = ""; next }
        fenced {
            if (held == "") start = FNR
            held = held $0
            if (held ~ /\\$/) { sub(/\\$/, " ", held); next }
            if (mentions_apt(held)) print start "\t" held
            held = ""
            next
        }
        {
            rest = $0
            while (match(rest, /`[^`]+`/)) {
                span = substr(rest, RSTART + 1, RLENGTH - 2)
                if (mentions_apt(span)) print FNR "\t" span
                rest = substr(rest, RSTART + RLENGTH)
            }
        }' "$1"
}

# The simple commands of a command line, one a line: split at &&, ||, ; and |.
simple_commands() {
    sed -e 's/&&/\n/g; s/||/\n/g; s/[;|]/\n/g' <<<"$1"
}

# The same command line for a user who has sudo: sudo before each apt-get.
with_sudo() {
    sed -E 's/(^|[^[:alnum:]_-])(apt-get|apt)([[:space:]])/\1sudo \2\3/g' <<<"$1"
}

declare -A packages=() # package name -> where it is first named
install_count=0

# check_command DOCUMENT LINE COMMAND ALL_COMMANDS: the form of one command
# line, and the packages that it installs, noted in packages.
check_command() {
    local document=$1 line=$2 command=$3 all=$4
    local where="$document:$line" simple words runner root=0 sudo=0 i
    while read -r simple; do
        read -r -a words <<<"$simple"
        ((${#words[@]} > 0)) || continue
        runner=root
        if [[ ${words[0]} == sudo ]]; then
            runner=sudo
            words=("${words[@]:1}")
        fi
        if [[ ${words[0]-} != apt-get && ${words[0]-} != apt ]]; then
            [[ $simple =~ (^|[^[:alnum:]_-])apt(-get)?([[:space:]]|$) ]] &&
                fail "$where: apt-get does not begin the command, nor follows sudo: $simple"
            continue
        fi
        if [[ $runner == sudo ]]; then ((++sudo)); else ((++root)); fi
        for ((i = 1; i < ${#words[@]}; ++i)); do
            [[ ${words[i]} == -* ]] || break
        done
        [[ ${words[i]-} == install ]] || continue
        ((++install_count))
        for ((++i; i < ${#words[@]}; ++i)); do
            # Options, and package files given by their paths.
            [[ ${words[i]} == -* || ${words[i]} == */* ]] && continue
            [[ -n ${packages[${words[i]}]-} ]] || packages[${words[i]}]=$where
        done
    done < <(simple_commands "$command")
    if ((root > 0 && sudo > 0)); then
        fail "$where: sudo before some apt-get commands and not others: $command"
    elif ((root > 0)) && ! grep -qxF -- "$(with_sudo "$command")" <<<"$all"; then
        fail "$where: without sudo, and not given with sudo beside it: $command"
    fi
}

for document in "$@"; do
    found=$(apt_commands "$document")
    commands=$(cut -f 2- <<<"$found")
    before=$install_count
    while IFS=$'\t' read -r line command; do
        [[ -n $command ]] && check_command "$document" "$line" "$command" "$commands"
    done <<<"$found"
    ((install_count > before)) || fail "$document gives no apt-get install command"
done

if ! command -v apt-cache >/dev/null; then
    ((failed == 0)) || exit 1
    echo "SKIP: apt-cache is not installed; the forms of $install_count install commands are right"
    exit 77
fi
# Before the first apt-get update there is no package list, and apt-cache
# knows only the packages installed: nothing to look the others up in.
# shellcheck disable=SC2016 # $(FILENAME) is apt's field, not the shell's
if [[ -z $(apt-get indextargets --format '$(FILENAME)' 'Identifier: Packages' 2>/dev/null) ]]; then
    ((failed == 0)) || exit 1
    echo "SKIP: no package lists (apt-get update makes them); the forms of $install_count install commands are right"
    exit 77
fi
# One look-up for them all: apt-cache shows the records of the names it
# finds (and exits with 0 when it finds any), each under "Package: NAME".
# A name is looked up without its architecture or version (libc6:arm64 is
# in the lists only once dpkg has that architecture).
names=()
for package in "${!packages[@]}"; do names+=("${package%%[:=]*}"); done
found=$(apt-cache show --no-all-versions -- "${names[@]}" 2>/dev/null |
    sed -n 's/^Package: //p' || true)
for package in "${!packages[@]}"; do
    grep -qxF -- "${package%%[:=]*}" <<<"$found" ||
        fail "${packages[$package]}: $package is in no package list"
done

((failed == 0)) &&
    echo "$install_count install commands in the forms for root and sudo, ${#packages[@]} packages, all in the lists"
exit $failed
