# shellcheck shell=bash
# What the release suite and tests/release-one, which makes the release
# the suite reads, share: how the release is made, and clones of the
# source tree (SABLONA_SOURCE_DIR) whose last commit is its work tree as
# it stands: packaging/release releases a clone's last commit, and what
# is tested is what is about to be committed.

# The maintainer: an & in it, which a substitution that is not literal
# would replace, and a %%, which rpmbuild would make one % in a build file
# that did not double each % it is given.  The option changes no byte of
# the executables, so that BUILDINFO can be seen to record it.  Both
# releases of the suite are made with these, to have the same bytes.
# shellcheck disable=SC2034 # read by the suite and tests/release-one
maintainer='Jane Doe & Sons 100%% <jane@example.org>' option=-DSABLONA_RELEASE_TESTS=OFF

# work_tree: the source tree's files as `git add -A` would take them.
work_tree() {
    (cd "$SABLONA_SOURCE_DIR" && git ls-files -z -co --exclude-standard |
        while IFS= read -r -d '' file; do
            [[ ! -e $file && ! -L $file ]] || printf '%s\0' "$file"
        done)
}

# snapshot DIR: a clone of the source tree in DIR whose last commit holds
# its work tree.  The commit is the same in every snapshot of the same
# tree, so that two releases from two snapshots can be compared, and a
# release made from one can be known for this tree's.
snapshot() {
    local when
    git clone -q "$SABLONA_SOURCE_DIR" "$1"
    git -C "$1" rm -rqf --ignore-unmatch .
    work_tree | (cd "$SABLONA_SOURCE_DIR" && tar --null -T - -cf -) | tar -C "$1" -xf -
    git -C "$1" add -A
    if ! git -C "$1" diff --cached --quiet; then
        when="@$(git -C "$1" log -1 --format=%ct) +0000"
        GIT_AUTHOR_DATE=$when GIT_COMMITTER_DATE=$when git -C "$1" \
            -c user.name=test -c user.email=test@example.org commit -qm "The work tree under test"
    fi
}
