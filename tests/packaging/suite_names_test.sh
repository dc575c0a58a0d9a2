#!/usr/bin/env bash
# Every GoogleTest suite name is defined in one test file only, so that a
# name in a test's output leads to one place.
#
# Usage: suite_names_test.sh TESTS_DIR
set -euo pipefail
tests_dir=$(realpath "$1")

# "SUITE FILE" for every suite that a file defines tests of.
suites=$(find "$tests_dir" -name '*.cpp' -exec grep -H -o -E \
             '^[[:space:]]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\([[:space:]]*[A-Za-z0-9_]+' {} + |
         sed -E 's/^([^:]*):.*\([[:space:]]*([A-Za-z0-9_]+)$/\2 \1/' | sort -u)
[[ -n $suites ]] || { echo "FAIL: no test suite found under $tests_dir"; exit 1; }

twice=$(cut -d ' ' -f 1 <<<"$suites" | uniq -d)
if [[ -n $twice ]]; then
    for suite in $twice; do
        echo "FAIL: the suite $suite is defined in" $(grep "^$suite " <<<"$suites" |
            cut -d ' ' -f 2- | sed "s|^$tests_dir/||")
    done
    exit 1
fi
echo "each of the $(wc -l <<<"$suites") suites is defined in one file"
