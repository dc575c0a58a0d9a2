# shellcheck shell=bash
# Sourced by the tests that build from a copy of the source tree.
# copy_tracked_sources SOURCE_DIR TREE copies the files that git tracks in
# SOURCE_DIR, as they stand in the work tree, into TREE; the files take the
# modes that the umask leaves and the time of the copy, as in a fresh clone.
# (Under a faked clock that shifts the file times that stat gives as well,
# as faketime(1) does by default, times carried over would be set in the
# future: the build would find its sources newer than all it makes and
# configure itself again without end.) A tree that is not a git work tree makes the test skip
# itself (77), since its sources are unknown.
require_git_tree() {
    command -v git >/dev/null || { echo "SKIP: git is not installed"; exit 77; }
    git -C "$1" rev-parse --git-dir >/dev/null 2>&1 ||
        { echo "SKIP: $1 is not a git work tree, so its tracked files are unknown"; exit 77; }
}

copy_tracked_sources() {
    mkdir -p "$2"
    git -C "$1" ls-files -z | (cd "$1" && tar --null -T - -cf -) |
        tar -xf - --no-same-permissions --touch -C "$2"
}
