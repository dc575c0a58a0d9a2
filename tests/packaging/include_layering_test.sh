#!/usr/bin/env bash
# The program's folders are layers, and a file includes headers of its own
# folder and of the folders its layer may use, never of one above it (the
# picture in the README's section for contributors):
#
#   main.cpp   uses every folder
#   console/   uses store/, terminal/ and runtime/
#   store/     uses memory/
#   memory/    uses runtime/
#   terminal/  uses runtime/
#   runtime/   uses no folder of the program
#
# Every include in quotes names its folder ("store/store.h"); an include in
# quotes without one, or of a test's file, is a failure as well.
#
# Inside a folder, the units (a .cpp file with its header, by their name) are
# layers too: no unit includes the header of one that includes its own back,
# directly or through others. tsort finds such a loop.
#
# Usage: include_layering_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")

declare -A may_use=(
    [runtime]=""
    [memory]="runtime"
    [terminal]="runtime"
    [store]="memory"
    [console]="store terminal runtime"
    [main.cpp]="console store terminal memory runtime"
)

failed=0 checked=0
edges=()  # "folder/including-unit folder/included-unit", within one folder
for part in "${!may_use[@]}"; do
    [[ -e $source_dir/$part ]] || { echo "FAIL: no $part in $source_dir"; failed=1; continue; }
    while IFS= read -r file; do
        checked=$((checked + 1))
        while IFS=: read -r line included; do
            folder=${included%%/*}
            if [[ $included != */* ]]; then
                echo "FAIL: ${file#"$source_dir"/}:$line includes \"$included\", which names no folder"
                failed=1
            elif [[ $folder != "$part" && " ${may_use[$part]} " != *" $folder "* ]]; then
                echo "FAIL: ${file#"$source_dir"/}:$line includes \"$included\": $part may not use $folder/"
                failed=1
            elif [[ $folder == "$part" ]]; then
                unit=${file##*/} used=${included##*/}
                [[ ${unit%.*} == "${used%.*}" ]] || edges+=("$part/${unit%.*} $part/${used%.*}")
            fi
        done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
                     sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
    done < <(find "$source_dir/$part" -name '*.h' -o -name '*.cpp')
done
((checked > 0)) || { echo "FAIL: no source file found under $source_dir"; exit 1; }
if ((${#edges[@]} > 0)) && ! loops=$(printf '%s\n' "${edges[@]}" | tsort 2>&1 >/dev/null); then
    echo "FAIL: units that include each other, directly or through others:"
    grep -v 'input contains a loop' <<<"$loops" | sed 's/^tsort: /  /'
    failed=1
fi
((failed != 0)) || echo "every include of the $checked source files keeps to the layers, and no unit includes one that includes it back"
exit $failed
