#!/usr/bin/env bash
# The manual page formats without a single groff warning, hyphenates
# nothing, and its NAME section is one that man-db's index (whatis, apropos)
# can read.
#
# Usage: manual_page_lint_test.sh MANUAL_PAGE
set -euo pipefail
page=$1

command -v groff >/dev/null || { echo "SKIP: groff is not installed"; exit 77; }

warnings=$(groff -man -ww -z "$page" 2>&1) || { echo "$warnings"; echo "FAIL: groff failed"; exit 1; }
if [[ -n $warnings ]]; then
    echo "$warnings"
    echo "FAIL: groff -man -ww -z reports the above"
    exit 1
fi

# Formatted for a terminal as man does it, at the usual width and a narrower one.
for width in 80 60; do
    warnings=$(groff -man -ww -Tutf8 -rLL=${width}n "$page" 2>&1 >/dev/null)
    if [[ -n $warnings ]]; then
        echo "$warnings"
        echo "FAIL: groff -Tutf8 at $width columns reports the above"
        exit 1
    fi
done

# Nothing is hyphenated: no line of the page as a terminal of 80 columns
# shows it (man formats it 78 columns wide there) ends in a word broken by a
# hyphen, so no text, option or command of the program is broken.
for width in 78 80; do
    broken=$(groff -man -Tutf8 -rLL=${width}n -P-c -P-b -P-u "$page" 2>/dev/null |
        LC_ALL=C.UTF-8 grep -n '[[:alnum:]][-‐] *$') || true
    if [[ -n $broken ]]; then
        echo "$broken"
        echo "FAIL: at $width columns the lines above end in a hyphen"
        exit 1
    fi
done

if command -v lexgrog >/dev/null; then
    name=$(lexgrog "$page") || { echo "$name"; echo "FAIL: lexgrog cannot read NAME"; exit 1; }
    [[ $name == *'"dicionario - '* ]] || { echo "FAIL: lexgrog gives: $name"; exit 1; }
else
    echo "note: lexgrog is not installed; NAME section not checked"
fi
echo "groff reports nothing, and at 78 and 80 columns no line ends in a hyphen"
