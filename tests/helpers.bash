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

# The system the executable is built for: linux (unset), or windows (a
# .exe run under wine) or wasi (a WebAssembly module run under Node's WASI),
# where the few things that such a system cannot do are told apart.
platform=${SABLONA_PLATFORM:-linux}
case $platform in
linux | windows | wasi) ;;
*)
    echo "SABLONA_PLATFORM is linux, windows or wasi, not '$platform'" >&2
    exit 1
    ;;
esac

# on PLATFORM: whether the executable is for PLATFORM; on: prints it.
on() {
    if (($#)); then
        [[ $platform == "$1" ]]
    else
        echo "$platform"
    fi
}

# Every run of an executable under test is bounded, so that a hang fails
# the case that hung, by name, at once: 10 s, 60 under an emulator.
limit=${SABLONA_TIMEOUT:-$((${#emulator[@]} ? 60 : 10))}

# bounded COMMAND...: runs COMMAND with the time limit; a run that hangs
# ends with status 124, and leaves a note of it (see noted_time_out).
bounded() {
    local status=0 start=$SECONDS
    timeout -k 1 "$limit" "$@" || status=$?
    # 137 is timeout(1)'s status when its TERM did not end COMMAND and the
    # KILL a second later did (script(1) outlives a TERM, say).
    if ((status == 137 && SECONDS - start >= limit)); then
        status=124
    fi
    noted_time_out "$status"
}

# noted_time_out STATUS: returns STATUS, first noting in the case's own
# directory that the time limit ended the run when STATUS is 124, so that
# the case can stop at that run instead of waiting out the limit again for
# every run it has left.
noted_time_out() {
    if (($1 == 124)) && [[ -n ${BATS_TEST_TMPDIR:-} ]]; then
        : >"$BATS_TEST_TMPDIR/timed-out"
    fi
    return "$1"
}

# answer EXECUTABLE [ARG...]: runs an executable built here, through the
# emulator if it was cross-built, with the time limit.
answer() {
    bounded "${emulator[@]}" "$@"
}

# architectures: the rows of packaging/architectures, one a line, as
# packaging/table gives the columns columns reads, in its order (Debian's
# name first, uname -m's second).
architectures() {
    "${SABLONA_SOURCE_DIR:?}/packaging/table" debian machine triplet emulator elf class order abi suites \
        rpm oci node cpu
}

# columns ROW: sets arch, machine, triplet, elf, class, order, abi,
# suites, rpm_arch, oci, node and cpu to ROW's columns, a line of
# architectures, and the array runner to its emulator (empty natively),
# under the oldest processor the row promises where it names one.
# shellcheck disable=SC2034 # the caller's variables
columns() {
    local emulator
    IFS='|' read -r arch machine triplet emulator elf class order abi suites rpm_arch oci node cpu <<<"$1"
    runner=()
    if [[ $emulator != - && $cpu != - ]]; then
        runner=(env "QEMU_CPU=$cpu" "$emulator")
    elif [[ $emulator != - ]]; then
        runner=("$emulator")
    fi
}

# elf_of EXECUTABLE: whether EXECUTABLE's ELF header gives the class,
# machine, byte order and float ABI that columns set; prints the header's
# lines for a failure to show.
elf_of() {
    local header
    header=$(readelf -hW "$1") || return 1
    grep -E 'Class|Data|Machine|Flags' <<<"$header"
    [[ $header =~ Class:\ +$class$'\n' ]] &&
        [[ $header =~ Machine:\ +$elf$'\n' ]] &&
        [[ $header =~ Data:\ +"2's complement, $order endian"$'\n' ]] &&
        [[ $abi == - || $header =~ Flags:\ +[^$'\n']*", $abi"$'\n' ]]
}
