#!/usr/bin/env bash
# The manual page formats without a single groff warning, and its NAME
# section is one that man-db's index (whatis, apropos) can read.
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

if command -v lexgrog >/dev/null; then
    name=$(lexgrog "$page") || { echo "$name"; echo "FAIL: lexgrog cannot read NAME"; exit 1; }
    [[ $name == *'"dicionario - '* ]] || { echo "FAIL: lexgrog gives: $name"; exit 1; }
else
    echo "note: lexgrog is not installed; NAME section not checked"
fi
echo "groff reports nothing"
