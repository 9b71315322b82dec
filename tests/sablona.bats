#!/usr/bin/env bats
# Black-box tests of sablona: what it answers for what it reads.
# SABLONA names the executable under test; ctest sets it, and sets
# SABLONA_SANITIZE=1 for the build under AddressSanitizer and UBSan, and
# for a cross build SABLONA_EMULATOR (the emulator that runs it) and
# SABLONA_PROCESSOR (the machine it is for).

# Each test runs in a subshell of its own, so what one sets stays in it.
# shellcheck disable=SC2030,SC2031

bats_require_minimum_version 1.5.0

load helpers

setup() {
    if [[ ! -x ${SABLONA:-} ]]; then
        echo "SABLONA must name the sablona executable to test (ctest sets it)" >&2
        return 1
    fi
}

# Each case: the assertion it makes | standard input, in printf %b escapes |
# the line expected on standard output.  Spaces around the columns are not
# part of them; a space at either end of the input is written \x20.
cases() {
    cat <<'EOF'
centre pip alone is 1                          | :::\n:o:\n:::\n             | 1
diagonal from the top left corner is 2         | o::\n:::\n::o\n             | 2
diagonal from the top right corner is 2        | ::o\n:::\no::\n             | 2
top left diagonal with centre is 3             | o::\n:o:\n::o\n             | 3
top right diagonal with centre is 3            | ::o\n:o:\no::\n             | 3
four corners are 4                             | o:o\n:::\no:o\n             | 4
four corners and centre are 5                  | o:o\n:o:\no:o\n             | 5
two columns of three are 6                     | o:o\no:o\no:o\n             | 6
two rows of three are 6                        | ooo\n:::\nooo\n             | 6
rows on one line between single spaces         | ::: :o: :::\n               | 1
rows on one line between tabs                  | :::\t:o:\t:::\n             | 1
blank lines before the rows                    | \n\n\n:::\n:o:\n:::\n       | 1
CRLF line ends                                 | :::\r\n:o:\r\n:::\r\n       | 1
vertical tab and form feed between rows        | :::\v:o:\f:::\n             | 1
no line feed after the last row                | o:o\n:::\no:o               | 4
spaces and tabs around every row               | \x20 :::\x20\n\t:o:\t\n  ::: \t\x20 | 1
blank lines between and after the rows         | o::\n\n\n:o:\n \n::o\n\n\n  | 3
two pips in one column are unknown             | ::o\n:::\n::o\n             | unknown
three pips in a triangle are unknown           | o:o\n:o:\n:::\n             | unknown
three pips in a column are unknown             | :o:\n:o:\n:o:\n             | unknown
a single row of pips is unknown                | ooo\n:::\n:::\n             | unknown
four pips in two rows are unknown              | o:o\no:o\n:::\n             | unknown
upper-case O pips are unknown                  | :::\n:O:\n:::\n             | unknown
upper-case O corners are unknown               | O:O\n:::\nO:O\n             | unknown
a fourth cell in the top row is unknown        | :::o\n:o:\n:::\n            | unknown
a fourth cell on a face's top row is unknown   | o:oo\n:::\no:o\n            | unknown
six cells in the top row are not two rows      | o:::::\n::o\n               | unknown
a fourth cell in the bottom row is unknown     | :::\n:o:\n::::\n            | unknown
a two-cell row is unknown                      | ::\n:o:\n:::\n              | unknown
whole picture as one token is unknown          | ::::o::::\n                 | unknown
a NUL byte does not end a row, as in C         | :::\n:o:\0\n:::\n           | unknown
a NUL byte does not end the input              | :::\n:o:\n:::\0\n           | unknown
a NUL byte is not dropped from a row           | o:\0:\n:::\n::o\n           | unknown
a NUL byte is no empty cell                    | :::\n:\0:\n:::\n            | unknown
a NUL byte is a row, not a separator           | o::\n\0\n:::\n::o\n         | unknown
a non-ASCII no-break space is no separator     | :::\xa0:o:\xa0:::\n         | unknown
a byte 0xa0 after a row is part of it          | :::\n:o:\n:::\xa0\n         | unknown
a UTF-8 no-break space is no separator         | :::\xc2\xa0:o: :::\n        | unknown
other characters are unknown                   | ...\n.o.\n...\n             | unknown
empty input is unknown                         |                             | unknown
whitespace only is unknown                     | \x20\n\t\r\n\v\f\x20        | unknown
two rows are unknown                           | o:o\no:o\n                  | unknown
one row is unknown                             | o:o\n                       | unknown
only the first three rows count                | o:o\n:::\no:o\n:o:\n        | 4
anything after the third row is ignored        | o:o ::: o:o ooo x\0y\xff\n  | 4
a fourth row of any length is ignored          | o:o\n:o:\no:o\nooooooooooo  | 5
EOF
}

# A failure names the case, what was expected and what came.
fail_case() {
    printf '%s: expected %s, got %s\n' "$1" "$2" "$3" >&2
    failed=1
}

# described STATUS: the exit status, and what it means when a signal or
# the time limit ended the run.
described() {
    # shellcheck disable=SC2154 # limit is set by helpers.bash
    case $1 in
    124) echo "124 (no answer within $limit s)" ;;
    13[0-9] | 14[0-9]) echo "$1 (killed by signal $(($1 - 128)))" ;;
    *) echo "$1" ;;
    esac
}

# outcome COMMAND...: runs COMMAND with the time limit, leaving its
# standard output in $output, its standard error in $stderr and its exit
# status in $status.
outcome() {
    status=0
    bounded "$@" >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || status=$?
    output=$(cat "$BATS_TEST_TMPDIR/out")
    stderr=$(cat "$BATS_TEST_TMPDIR/err")
}

# check NAME EXPECTED [ENV...]: the answer to the input file is the line
# EXPECTED, nothing is written to standard error, and the exit status is 0.
# One process a run besides the time limit's, since the 512 pictures make
# it the suite's hottest loop: the files are read with builtins.
check() {
    local name=$1 expected=$2 got=
    shift 2
    status=0
    bounded env "$@" "${emulator[@]}" "$SABLONA" <"$BATS_TEST_TMPDIR/in" >"$BATS_TEST_TMPDIR/out" \
        2>"$BATS_TEST_TMPDIR/err" || status=$?
    IFS= read -r -d '' got <"$BATS_TEST_TMPDIR/out" || true
    [[ $got == "$expected"$'\n' ]] ||
        fail_case "$name" "$(printf '%q' "$expected"$'\n')" "$(printf '%q' "$got")"
    [[ ! -s $BATS_TEST_TMPDIR/err ]] ||
        fail_case "$name" "nothing on standard error" "$(cat "$BATS_TEST_TMPDIR/err")"
    ((status == 0)) || fail_case "$name" "exit status 0" "$(described "$status")"
}

# run_cases [ENV...]: checks every case of the table.
run_cases() {
    local name input expected
    while IFS='|' read -r name input expected; do
        printf '%b' "$(trimmed "$input")" >"$BATS_TEST_TMPDIR/in"
        check "$(trimmed "$name")" "$(trimmed "$expected")" "$@"
    done < <(cases)
}

@test "every case of the table" {
    failed=0
    run_cases
    ((failed == 0))
}

@test "an unknown or a non-C locale in the environment changes no answer" {
    failed=0
    # C.UTF-8 calls the same six bytes whitespace as C, so this run cannot
    # tell whether the locale is read; it guards that a UTF-8 environment
    # turns no byte sequence (0xc2 0xa0, say) into a separator.
    run_cases LC_ALL=C.UTF-8
    # A program that took its locale from the environment would throw or
    # abort on a name with no locale behind it; this run guards that.
    run_cases LC_ALL=xx_XX.no-such-locale LANG=xx_XX.no-such-locale
    ((failed == 0))
}

@test "of all 512 pictures drawn with pips and empty cells just the nine faces are known" {
    local -A value=(
        [':::,:o:,:::']=1
        ['o::,:::,::o']=2 ['::o,:::,o::']=2
        ['o::,:o:,::o']=3 ['::o,:o:,o::']=3
        ['o:o,:::,o:o']=4
        ['o:o,:o:,o:o']=5
        ['o:o,o:o,o:o']=6 ['ooo,:::,ooo']=6
    )
    local rows=({o,:}{o,:}{o,:}) top middle bottom known=0
    failed=0
    for top in "${rows[@]}"; do
        for middle in "${rows[@]}"; do
            for bottom in "${rows[@]}"; do
                printf '%s\n%s\n%s\n' "$top" "$middle" "$bottom" >"$BATS_TEST_TMPDIR/in"
                check "$top $middle $bottom" "${value["$top,$middle,$bottom"]:-unknown}"
                [[ -z ${value["$top,$middle,$bottom"]:-} ]] || known=$((known + 1))
            done
        done
    done
    ((failed == 0))
    ((${#rows[@]} == 8 && known == 9))
}

@test "every input of the fuzzing corpus is answered as tests/reference answers it" {
    failed=0
    local input corpus=${SABLONA_SOURCE_DIR:?}/tests
    for input in "$corpus"/corpus/*; do
        cp "$input" "$BATS_TEST_TMPDIR/in"
        check "corpus/${input##*/}" "$("$corpus/reference" <"$input")"
    done
    ((failed == 0))
}

@test "tests/reference, which checks the fuzzer's answers, answers every case of the table" {
    failed=0
    local emulator=()
    SABLONA=${SABLONA_SOURCE_DIR:?}/tests/reference run_cases
    ((failed == 0))
}

@test "blank runs ending anywhere around the read buffer's edges keep the picture whole" {
    failed=0
    local n
    for n in 1 4095 4096 4097 8190 8191 8192 8193 16382 16383 16384 16385 100000; do
        {
            head -c "$n" /dev/zero | tr '\0' ' '
            printf 'o:o'
            head -c "$n" /dev/zero | tr '\0' '\n'
            printf ':o:'
            head -c "$n" /dev/zero | tr '\0' '\t'
            printf 'o:o\n'
        } >"$BATS_TEST_TMPDIR/in"
        check "$n blanks before each row" 5
    done
    ((failed == 0))
}

@test "long words after the picture are never read" {
    failed=0
    {
        printf '    \no::\n:o:\n::o\n'
        head -c 20000 /dev/zero | tr '\0' ' '
        head -c 20000 /dev/zero | tr '\0' 'o'
        printf ' '
        head -c 20000 /dev/zero | tr '\0' 'x'
    } >"$BATS_TEST_TMPDIR/in"
    check "blanks and 20000-byte words after the picture" 3
    ((failed == 0))
}

in_pieces() {
    printf '\n '
    sleep 0.1
    printf 'o:'
    sleep 0.1
    printf ':\n:o'
    sleep 0.1
    printf ':\n::o'
}

@test "a picture arriving through a pipe in pieces is read whole" {
    status=0
    in_pieces | answer "$SABLONA" >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || status=$?
    [[ $(cat "$BATS_TEST_TMPDIR/out") == 3 && ! -s $BATS_TEST_TMPDIR/err && $status -eq 0 ]]
}

# while_open COMMAND...: feeds the input file to COMMAND through a FIFO
# whose writer stays open, and leaves in $output what COMMAND wrote (both
# streams) by the time it ended, or after 10 s if it had not.  The bound is
# generous: a program that waits for the end of the input never answers.
while_open() {
    local fifo=$BATS_TEST_TMPDIR/fifo writer pid i
    rm -f "$fifo"
    mkfifo "$fifo"
    "$@" <"$fifo" >"$BATS_TEST_TMPDIR/out" 2>&1 &
    pid=$!
    exec {writer}>"$fifo"
    cat "$BATS_TEST_TMPDIR/in" >&"$writer"
    for ((i = 0; i < 200; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    output=$(cat "$BATS_TEST_TMPDIR/out")
    kill "$pid" 2>/dev/null || true
    exec {writer}>&-
    wait "$pid" || true
}

@test "the answer comes as soon as the third row ends, while the input is still open" {
    failed=0
    local name blanks
    # Short lines, since a terminal takes no line longer than 4095 bytes.
    blanks=$(yes '   ' | head -n 25000)
    for name in picture "picture after 100000 blanks"; do
        { [[ $name == picture ]] || echo "$blanks"; printf 'o::\n:o:\n::o\n'; } >"$BATS_TEST_TMPDIR/in"
        while_open "${emulator[@]}" "$SABLONA"
        [[ $output == 3 ]] || fail_case "$name through a pipe held open" "3" "'$output'"
        # A terminal hands over a line at a time, as a user types it.
        if command -v script >/dev/null; then
            while_open script -qec "$(printf '%q ' "${emulator[@]}" "$SABLONA")" /dev/null
            # The terminal echoes the input, in which there is no digit.
            [[ $output == *$'3\r'* ]] ||
                fail_case "$name on a terminal held open" "3 after the echoed input" \
                    "'${output: -40}'"
        else
            echo "# no script(1) (apt-get install bsdutils): the terminal case is skipped" >&3
        fi
    done
    ((failed == 0))
}

@test "arguments are ignored" {
    printf 'o::\n:o:\n::o\n' >"$BATS_TEST_TMPDIR/in"
    outcome "${emulator[@]}" "$SABLONA" --help -x /etc/passwd <"$BATS_TEST_TMPDIR/in"
    [[ $output == 3 && -z $stderr && $status -eq 0 ]]
}

@test "a closed or unreadable standard input gives unknown and status 0" {
    outcome "${emulator[@]}" "$SABLONA" <&-
    [[ $output == unknown && -z $stderr && $status -eq 0 ]]
    outcome "${emulator[@]}" "$SABLONA" </
    [[ $output == unknown && -z $stderr && $status -eq 0 ]]
}

@test "an answer that cannot be written gives status 1 and nothing on standard error" {
    [[ -w /dev/full ]] || skip "no /dev/full on this machine"
    local input
    for input in ':::\n:o:\n:::\n' ''; do
        printf '%b' "$input" >"$BATS_TEST_TMPDIR/in"
        status=0
        answer "$SABLONA" <"$BATS_TEST_TMPDIR/in" >/dev/full 2>"$BATS_TEST_TMPDIR/err" ||
            status=$?
        [[ $status -eq 1 && ! -s $BATS_TEST_TMPDIR/err ]]
        status=0
        answer "$SABLONA" <"$BATS_TEST_TMPDIR/in" >&- 2>"$BATS_TEST_TMPDIR/err" || status=$?
        [[ $status -eq 1 && ! -s $BATS_TEST_TMPDIR/err ]]
    done
}

@test "under any memory limit the answer is written or the status is 1, with nothing on standard error" {
    if [[ ${SABLONA_SANITIZE:-0} == 1 ]]; then
        skip "the sanitizers reserve terabytes of address space, so no limit leaves this build running"
    fi
    ((${#emulator[@]} == 0)) || skip "under an emulator a limit bounds the emulator, not sablona"
    printf 'o::\n:o:\n::o\n' >"$BATS_TEST_TMPDIR/in"
    failed=0
    local kib answered='' quiet=0
    # Upward in small steps from limits under which glibc's own start-up
    # fails (a segfault, or its "Fatal glibc error"), which happens before
    # any code of sablona's and is not asserted, to the first limit under
    # which sablona answers.  In between, the C++ library's start-up and
    # the stream buffers fail for want of memory: status 1, not an abort.
    for ((kib = 1024; kib <= 16384; kib += 8)); do
        status=0
        # shellcheck disable=SC2016 # expanded by the inner shell
        bounded bash -c 'ulimit -v "$1" && exec "$2"' _ "$kib" "$SABLONA" \
            <"$BATS_TEST_TMPDIR/in" >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" ||
            status=$?
        if ((status == 134)) || grep -q 'terminate called' "$BATS_TEST_TMPDIR/err"; then
            fail_case "under a limit of $kib KiB" "no abort" \
                "$(described "$status"): $(cat "$BATS_TEST_TMPDIR/err")"
        elif ((status == 1)); then
            quiet=$((quiet + 1))
            [[ ! -s $BATS_TEST_TMPDIR/out && ! -s $BATS_TEST_TMPDIR/err ]] ||
                fail_case "under a limit of $kib KiB" "status 1 and no output" \
                    "$(cat "$BATS_TEST_TMPDIR/out" "$BATS_TEST_TMPDIR/err")"
        elif ((status == 0)); then
            answered=$kib
            [[ $(cat "$BATS_TEST_TMPDIR/out") == 3 && ! -s $BATS_TEST_TMPDIR/err ]] ||
                fail_case "under a limit of $kib KiB" "3" "$(cat "$BATS_TEST_TMPDIR/out")"
            break
        fi
    done
    echo "# status 1 and silent under $quiet limits; answers from $answered KiB" >&3
    [[ -n $answered ]] || fail_case "limits up to 16 MiB" "an answer" "none"
    ((failed == 0))
}

@test "a reader that has gone away kills sablona with SIGPIPE, as it does any filter" {
    printf 'o::\n:o:\n::o\n' >"$BATS_TEST_TMPDIR/in"
    # A FIFO's writer whose one reader has closed: gone before the run
    # starts, whatever the machine's load.  Opening the FIFO for reading and
    # writing first lets the writer open without waiting for a reader.
    local fifo=$BATS_TEST_TMPDIR/fifo reader writer
    mkfifo "$fifo"
    exec {reader}<>"$fifo"
    exec {writer}>"$fifo"
    exec {reader}<&-
    status=0
    # The signal's default action is restored in case this shell inherited
    # it ignored.
    bounded env --default-signal=PIPE "${emulator[@]}" "$SABLONA" <"$BATS_TEST_TMPDIR/in" 1>&"$writer" \
        2>"$BATS_TEST_TMPDIR/err" || status=$?
    exec {writer}>&-
    echo "status $(described "$status")"
    [[ $status -eq 141 && ! -s $BATS_TEST_TMPDIR/err ]]
}

# peak_kib COMMAND: runs COMMAND's output through sablona and leaves its
# answer in $answer and its peak resident memory in KiB in $peak.
peak_kib() {
    local status=0
    # A 1 GiB input takes a second or two natively; a program that reads
    # it all before answering takes ten.
    bash -c "$1" | timeout -k 1 $((limit * 6)) /usr/bin/time -f %M -o "$BATS_TEST_TMPDIR/peak" \
        "${emulator[@]}" "$SABLONA" >"$BATS_TEST_TMPDIR/out" || status=$?
    echo "status $(described "$status")"
    ((status == 0))
    answer=$(cat "$BATS_TEST_TMPDIR/out")
    peak=$(tail -n 1 "$BATS_TEST_TMPDIR/peak")
    echo "# answer $answer, peak resident memory $peak KiB" >&3
}

# The bound: 8 MiB, and under an emulator the emulator's own peak on one
# plain picture besides, since what is measured is the emulator's process.
setup_memory() {
    if [[ ${SABLONA_SANITIZE:-0} == 1 ]]; then
        skip "the sanitizer build's shadow memory and dynamic runtime say nothing of the release build"
    fi
    [[ -x /usr/bin/time ]] || skip "GNU time is not installed (apt-get install time)"
    bound=8192
    if ((${#emulator[@]})); then
        peak_kib 'printf "o::\n:o:\n::o\n"'
        [[ $answer == 3 ]]
        bound=$((peak + 8192))
        echo "# under the emulator, whose peak on a picture is $peak KiB: bound $bound KiB" >&3
    fi
}

@test "a 1 GiB token is answered unknown in under 8 MiB" {
    setup_memory
    peak_kib 'head -c 1073741824 /dev/zero | tr "\0" o; printf " ::: :::\n"'
    [[ $answer == unknown ]]
    ((peak < bound))
}

@test "1 GiB of whitespace before a picture is skipped in under 8 MiB" {
    setup_memory
    peak_kib 'yes " " | head -c 1073741824; printf "o::\n:o:\n::o\n"'
    [[ $answer == 3 ]]
    ((peak < bound))
}

@test "the executable needs no shared library" {
    if [[ ${SABLONA_SANITIZE:-0} == 1 ]]; then
        skip "sanitizer runtimes link only dynamically, so this build is not static"
    fi
    run readelf -lW "$SABLONA"
    ((status == 0))
    [[ $output != *INTERP* ]]
    run readelf -dW "$SABLONA"
    [[ $output != *NEEDED* ]]
}

@test "the executable is for the machine it was built for" {
    local -A machine=([x86_64]="Advanced Micro Devices X86-64" [aarch64]=AArch64
        [armv7l]=ARM [riscv64]=RISC-V)
    local processor=${SABLONA_PROCESSOR:-$(uname -m)}
    [[ -n ${machine[$processor]:-} ]] || skip "no machine known for processor $processor"
    run readelf -hW "$SABLONA"
    echo "$output" | grep Machine
    [[ $output =~ Machine:\ +${machine[$processor]}$'\n' ]]
}
