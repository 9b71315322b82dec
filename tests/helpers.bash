# Helpers shared by the suites.

# files DIR: every file and link under DIR, relative to it, one a line.
files() {
    (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}

# trimmed TEXT: TEXT without the spaces around it (the columns of a table).
trimmed() {
    local s=$1
    s=${s#"${s%%[! ]*}"}
    printf '%s' "${s%"${s##*[! ]}"}"
}

# A cross-built executable runs through the emulator that ctest names in
# SABLONA_EMULATOR, empty for a native build.
emulator=()
if [[ -n ${SABLONA_EMULATOR:-} ]]; then
    emulator=("$SABLONA_EMULATOR")
fi

# Every run of an executable under test is bounded, so that a hang fails
# the case that hung, by name, at once: 10 s, 60 under an emulator.
limit=${SABLONA_TIMEOUT:-$((${#emulator[@]} ? 60 : 10))}

# bounded COMMAND...: runs COMMAND with the time limit; a run that hangs
# ends with status 124.
bounded() {
    timeout -k 1 "$limit" "$@"
}

# answer EXECUTABLE [ARG...]: runs an executable built here, through the
# emulator if it was cross-built, with the time limit.
answer() {
    bounded "${emulator[@]}" "$@"
}
