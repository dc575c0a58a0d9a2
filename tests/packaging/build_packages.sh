# shellcheck shell=bash
# Sourced by the package tests: build_packages CPACK BUILD_DIR makes a
# private directory, $work (removed on exit), changes into it and has cpack
# build the packages there. cpack keeps its staging tree under the directory
# given with -B, so every run works apart from any other. cpack does not fail
# when one of its scripts does, so its log is searched for errors too.
build_packages() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work" || exit 1
    if ! "$1" -G DEB --config "$2/CPackConfig.cmake" -B "$work" >cpack.log 2>&1 ||
        grep -q 'Error' cpack.log; then
        cat cpack.log
        echo "FAIL: cpack failed"
        exit 1
    fi
}
