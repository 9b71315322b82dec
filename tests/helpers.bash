# Helpers shared by the suites.

# files DIR: every file and link under DIR, relative to it, one a line.
files() {
    (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}

# Every run of an executable under test is bounded, so that a hang fails
# the case that hung, by name, at once.
limit=${SABLONA_TIMEOUT:-10}

# bounded COMMAND...: runs COMMAND with the time limit; a run that hangs
# ends with status 124.
bounded() {
    timeout -k 1 "$limit" "$@"
}
