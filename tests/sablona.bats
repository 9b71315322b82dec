#!/usr/bin/env bats
# Black-box tests of sablona: what it answers for what it reads.
# SABLONA names the executable under test; ctest sets it, and sets
# SABLONA_SANITIZE=1 for the build under AddressSanitizer and UBSan, and
# for a cross build SABLONA_EMULATOR (the emulator that runs it) and
# SABLONA_PROCESSOR (the machine it is for).  SABLONA_PLATFORM=windows
# tests a .exe, with SABLONA_EMULATOR naming tests/wine-run; SABLONA_PLATFORM=wasi a
# WebAssembly module, with SABLONA_EMULATOR naming tests/wasi-run.mjs.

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
a lone CR ends a row as a line feed does       | o:o\r:::\ro:o\r             | 4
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
a NUL byte is no empty cell                    | o:o\n\0o\0\no:o\n          | unknown
a NUL byte is a row, not a separator           | o::\n\0\n:::\n::o\n         | unknown
a 0x1A byte after the third row is part of it  | :::\n:o:\n:::\x1a\n         | unknown
a 0x1A byte inside a row is no separator       | o:o\x1a:::\no:o\n          | unknown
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

# A failure names the case, what was expected and what came.  After a run
# that the time limit ended, the case stops at its first failure: each run
# left would hang as long again.
fail_case() {
    printf '%s: expected %s, got %s\n' "$1" "$2" "$3" >&2
    failed=1
    if [[ -e $BATS_TEST_TMPDIR/timed-out ]]; then
        # shellcheck disable=SC2154 # limit is set by helpers.bash
        echo "a run had no answer within $limit s: the case stops here" >&2
        return 1
    fi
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

# long N: N bytes "o", a word as long as need be.
long() {
    head -c "$1" /dev/zero | tr '\0' o
}

@test "words after the picture are left unread, in a file and in a pipe" {
    failed=0
    {
        printf '    \no::\n:o:\n::o\n'
        head -c 20000 /dev/zero | tr '\0' ' '
        long 20000
        printf ' '
        head -c 20000 /dev/zero | tr '\0' 'x'
    } >"$BATS_TEST_TMPDIR/in"
    check "blanks and 20000-byte words after the picture" 3
    # A file is left at the line feed after the third row: 60002 bytes.
    local got
    got=$({ answer "$SABLONA"; wc -c; } <"$BATS_TEST_TMPDIR/in")
    [[ $got == $'3\n60002' ]] ||
        fail_case "the rest of the file" "3, then 60002 bytes" "$(printf '%q' "$got")"
    # A pipe cannot be given back what was read ahead, but sablona stops at
    # the third row, so it takes at most its buffers' worth: a reader that
    # went on to the end of the input would leave nothing.
    # shellcheck disable=SC2002 # a pipe, which cannot seek, is the point
    got=$(cat "$BATS_TEST_TMPDIR/in" | { answer "$SABLONA" >/dev/null; wc -c; })
    ((got >= 60002 - 16384)) ||
        fail_case "the rest of the pipe" "at least $((60002 - 16384)) bytes" "$got"
    ((failed == 0))
}

# Each case: the assertion | the input file | what `{ sablona; cat; } <file`
# writes (two runs of sablona where the name says two pictures), both in
# printf %b escapes.
seek_cases() {
    cat <<'EOF'
a picture's input is left at the end of its third row   | o::\n:o:\n::o\nrest\n            | 3\n\nrest\n
two pictures in a file are answered one after the other | o::\n:o:\n::o\no:o :o: o:o\nx\n | 3\n5\n\nx\n
a long third word is left at its end                    | o:o ::: o:oXYZ\nrest\n           | unknown\n\nrest\n
a picture at the end of the input leaves nothing        | o:o\n:o:\no:o                    | 5\n
a CRLF file is left at the CR after its third row       | o::\r\n:o:\r\n::o\r\nrest\r\n   | 3\n\r\nrest\r\n
two CRLF pictures are answered one after the other      | o::\r\n:o:\r\n::o\r\n::: :o: :::\r\nx | 3\n1\n\r\nx
a 0x1A byte after the picture is left for the next reader | o::\n:o:\n::o\n\x1a\x1arest\n    | 3\n\n\x1a\x1arest\n
EOF
}

@test "a seekable input is left just past the third word, the separator after it unread" {
    failed=0
    local name input expected got
    while IFS='|' read -r name input expected; do
        name=$(trimmed "$name")
        printf '%b' "$(trimmed "$input")" >"$BATS_TEST_TMPDIR/in"
        if [[ $name == two* ]]; then
            got=$({ answer "$SABLONA"; answer "$SABLONA"; cat; } <"$BATS_TEST_TMPDIR/in"; echo .)
        else
            got=$({ answer "$SABLONA"; cat; } <"$BATS_TEST_TMPDIR/in"; echo .)
        fi
        expected=$(printf '%b.' "$(trimmed "$expected")")
        [[ $got == "$expected" ]] ||
            fail_case "$name" "$(printf '%q' "$expected")" "$(printf '%q' "$got")"
    done < <(seek_cases)
    # What was read ahead is given back past a buffer of blanks before the
    # picture and with a buffer of text after it.
    {
        head -c 20000 /dev/zero | tr '\0' ' '
        printf 'o::\n:::\n::o '
        head -c 20000 /dev/zero | tr '\0' x
    } >"$BATS_TEST_TMPDIR/in"
    got=$({ answer "$SABLONA"; wc -c; } <"$BATS_TEST_TMPDIR/in")
    [[ $got == $'2\n20001' ]] ||
        fail_case "20000 blanks, a picture, 20000 bytes" "2, then 20001 bytes left" "$got"
    ((failed == 0))
}

@test "a long word is one row: the picture after it in a file is read whole, whatever ends the word" {
    failed=0
    local row length separator rows got expected=$'unknown\n5\n\nrest\n.'
    # Each of the three rows in turn is a word of 4 bytes (the most a row
    # keeps), 5, or long enough to cross the read buffer, ended by each of
    # the six separators; a second picture follows.
    for row in 0 1 2; do
        for length in 4 5 8191 8192 8193 20000; do
            for separator in ' ' '\t' '\n' '\v' '\f' '\r'; do
                rows=(o:o ::: o:o)
                rows[row]+=$(long $((length - 3)))
                {
                    printf '%s\n' "${rows[@]:0:row}"
                    printf "%s$separator" "${rows[row]}"
                    printf '%s\n' "${rows[@]:row+1}"
                    printf 'o:o :o: o:o\nrest\n'
                } >"$BATS_TEST_TMPDIR/in"
                got=$({ answer "$SABLONA"; answer "$SABLONA"; cat; } <"$BATS_TEST_TMPDIR/in"; echo .)
                [[ $got == "$expected" ]] ||
                    fail_case "row $((row + 1)) a word of $length bytes, then '$separator'" \
                        "$(printf '%q' "$expected")" "$(printf '%q' "$got")"
            done
        done
    done
    ((failed == 0))
}

# wait_for WHAT COMMAND...: runs COMMAND until it succeeds, for at most the
# time limit; if it never does, fails saying what it waited for.
wait_for() {
    local what=$1 deadline=$((SECONDS + limit))
    shift
    until "$@"; do
        if ((SECONDS > deadline)); then
            echo "gave up after $limit s waiting for $what" >&2
            return 1
        fi
        sleep 0.05
    done
}

# in_pieces PIECE...: feeds the pieces to sablona through a FIFO, each only
# once sablona has read the one before (its count of bytes read, in
# /proc/PID/io, says so), so that every piece arrives as a read of its own
# whatever the machine's load.  Leaves the answer in $output and the exit
# status in $status; fails when a wait for sablona runs out, or when sablona
# ends before the last piece is sent.  The run has no time limit of its
# own, which would end a slow run in the middle of a wait and leave that
# wait to misname why: each wait has the limit, and names what it waited
# for.
in_pieces() {
    local fifo=$BATS_TEST_TMPDIR/fifo writer pid piece sent=0
    rm -f "$fifo"
    mkfifo "$fifo"
    "${emulator[@]}" "$SABLONA" <"$fifo" >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" 3>&- &
    pid=$!
    exec {writer}>"$fifo"
    # The process that reads, sablona or its emulator, is the one found in
    # a read of the FIFO.  Bytes are counted from when it first waits on
    # its input, still empty: what it read before (an emulator its
    # executable, say) is no input.
    reader=$pid
    wait_for "sablona (started as pid $pid) to wait on its input" waiting || abandon
    base=$(read_bytes "$reader")
    for piece in "$@"; do
        if ended; then
            # Its input closed first, so that the wait for the job ends
            # even if what ended was not sablona.
            exec {writer}>&-
            wait_for "the run of sablona (pid $pid) to end" ended "$pid" || abandon
            status=0
            wait "$pid" || status=$?
            echo "sablona ended, status $(described "$status"), before the piece '$piece' was sent" >&2
            abandon
        fi
        printf '%b' "$piece" >&"$writer"
        sent=$((sent + $(printf '%b' "$piece" | wc -c)))
        wait_for "sablona to read the piece '$piece', $sent bytes in all" read_all "$sent" || abandon
    done
    exec {writer}>&-
    wait_for "sablona to answer and end once its input had ended" ended || abandon
    wait_for "the run of sablona (pid $pid) to end" ended "$pid" || abandon
    status=0
    wait "$pid" || status=$?
    output=$(cat "$BATS_TEST_TMPDIR/out")
}

# abandon: ends in_pieces' run of sablona, whose wait has failed, and the
# case with it: its input closed first, then a TERM, and a KILL should
# that not end it within the limit.
abandon() {
    exec {writer}>&-
    kill "$pid" 2>/dev/null || true
    wait_for "the run of sablona (pid $pid) to end on a TERM" ended "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 1
}

# waiting: whether the run of sablona (pid $pid), or a process it started,
# is in a read of the FIFO: of descriptor 0, or of any other open on it
# (wine reads a duplicate); leaves that process in $reader.  True too once
# the run has ended, which the caller then finds.  The reader is the one
# that reads, not the last child in a line: a wrapper that runs a probe of
# its own before it execs the emulator (tests/wine-run's setarch) has a
# child for a moment that holds the FIFO but never reads it.
waiting() {
    local queue=("$pid") process call descriptor task child
    if ended "$pid"; then
        reader=$pid
        return 0
    fi
    while ((${#queue[@]})); do
        process=${queue[0]}
        queue=("${queue[@]:1}")
        if read -r call descriptor _ <"/proc/$process/syscall" 2>/dev/null &&
            [[ $call == "$read_call" && $(readlink "/proc/$process/fd/$((descriptor))") == "$fifo" ]]; then
            reader=$process
            return 0
        fi
        for task in /proc/"$process"/task/*/children; do
            child=()
            read -r -a child <"$task" 2>/dev/null || true
            queue+=("${child[@]}")
        done
    done
    return 1
}

# learn_read_call: leaves in $read_call the number by which
# /proc/PID/syscall names read(2) on this machine's processor (0 on
# x86-64, 63 on arm64, 3 on i386), as a cat waiting on an empty pipe
# shows it.
learn_read_call() {
    local fifo=$BATS_TEST_TMPDIR/probe probe writer
    rm -f "$fifo"
    mkfifo "$fifo"
    cat <"$fifo" >/dev/null &
    probe=$!
    exec {writer}>"$fifo"
    read_call=""
    wait_for "cat (pid $probe) to wait on an empty pipe" cat_reading "$probe" || true
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    exec {writer}>&-
    [[ -n $read_call ]]
}

# cat_reading PID: whether PID, a cat, is in a read of descriptor 0, which
# leaves its number in $read_call.
cat_reading() {
    [[ $(cat "/proc/$1/comm" 2>/dev/null) == cat &&
        $(cat "/proc/$1/syscall" 2>/dev/null) =~ ^([0-9]+)\ 0x0\  ]] || return 1
    read_call=${BASH_REMATCH[1]}
}

# read_all COUNT: whether $reader has read COUNT bytes of its input since
# it first waited on it, or has ended.  Under wine the count takes in the
# messages of its server too, so a piece may come with the next in one
# read there; every piece still comes after the one before.
read_all() {
    (($(read_bytes "$reader") - base >= $1))
}

# ended [PID]: whether $reader (or PID) has ended (gone, or a zombie).
ended() {
    local state
    # The state follows the command's name, which is in parentheses.
    state=$(sed 's/.*) //' "/proc/${1:-$reader}/stat" 2>/dev/null) || return 0
    state=${state%% *}
    [[ $state == Z || -z $state ]]
}

# read_bytes PID: the bytes the process has read so far, or a huge number
# once it has ended, so that a wait for more stops.
read_bytes() {
    awk '$1 == "rchar:" { print $2 }' "/proc/$1/io" 2>/dev/null || echo 999999999
}

@test "a picture arriving through a pipe in pieces, each read on its own, is read whole" {
    [[ -r /proc/self/io && -r /proc/self/syscall && -r /proc/$$/task/$$/children ]] ||
        skip "no /proc/PID/io, /proc/PID/syscall and /proc/PID/task/PID/children here to tell when a piece has been read"
    local reader base read_call
    learn_read_call
    in_pieces '\n ' 'o:' ':\n:o' ':\n::o'
    echo "'$output', status $(described "$status")"
    [[ $output == 3 && ! -s $BATS_TEST_TMPDIR/err && $status -eq 0 ]]
    # A row split across reads, and the end of the last row a read of its own.
    in_pieces 'o:o ::' ':' ' o:' 'o' '\n'
    echo "'$output', status $(described "$status")"
    [[ $output == 4 && ! -s $BATS_TEST_TMPDIR/err && $status -eq 0 ]]
    # A first word longer than a row, split across reads, is still one row:
    # a reader that ended a word with each read would answer 4.
    in_pieces 'o:o' ':::' ' o:o\n'
    echo "'$output', status $(described "$status")"
    [[ $output == unknown && ! -s $BATS_TEST_TMPDIR/err && $status -eq 0 ]]
}

# while_open FILE COMMAND...: feeds FILE to COMMAND through a FIFO whose
# writer stays open until COMMAND has ended, and leaves in $output what
# COMMAND wrote (both streams) and in $status its exit status, 124 if it
# had not ended by itself within the time limit: a program that waits for
# the end of the input, or reads on after answering, never ends here.
while_open() {
    local file=$1 fifo=$BATS_TEST_TMPDIR/fifo writer pid
    shift
    rm -f "$fifo"
    mkfifo "$fifo"
    bounded "$@" <"$fifo" >"$BATS_TEST_TMPDIR/out" 2>&1 3>&- &
    pid=$!
    exec {writer}>"$fifo"
    # What has stopped reading, or ended, before the whole file was written
    # is told by its status below.
    cat "$file" 1>&"$writer" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    exec {writer}>&-
    output=$(cat "$BATS_TEST_TMPDIR/out")
}

# open_inputs: writes the inputs of the cases below, each into a file of its
# own, before any case reads one: a picture alone, and one after 100000
# blanks in short lines, since a terminal takes no line longer than 4095
# bytes.
open_inputs() {
    printf 'o::\n:o:\n::o\n' >"$BATS_TEST_TMPDIR/picture"
    { yes '   ' | head -n 25000; printf 'o::\n:o:\n::o\n'; } >"$BATS_TEST_TMPDIR/blanks"
}

@test "sablona answers and ends by itself as soon as the third word ends, its input still open" {
    failed=0
    open_inputs
    # A long third word ends at its separator, not at the end of the input.
    { printf 'o:o ::: o:o'; long 20000; printf '\n'; } >"$BATS_TEST_TMPDIR/long"
    local name file expected
    while IFS='|' read -r name file expected; do
        while_open "$BATS_TEST_TMPDIR/$(trimmed "$file")" "${emulator[@]}" "$SABLONA"
        [[ $output == "$(trimmed "$expected")" && $status -eq 0 ]] ||
            fail_case "$(trimmed "$name") through a pipe held open" "$(trimmed "$expected"), status 0" \
                "'$output', status $(described "$status")"
    done <<'EOF'
a picture                          | picture | 3
a picture after 100000 blanks      | blanks  | 3
a picture with a 20011-byte third word | long | unknown
EOF
    ((failed == 0))
}

@test "on a terminal, sablona answers and ends once the third line is typed" {
    command -v script >/dev/null || skip "no script(1) to make a terminal (apt-get install bsdutils)"
    script -qec true /dev/null </dev/null >/dev/null 2>&1 ||
        skip "script(1) cannot get a pseudo-terminal here"
    # A Windows console ends a line at Enter, a CR; the terminal has turned
    # each typed CR into a line feed before wine's console takes it raw.
    ! on windows ||
        skip "wine's console never sees Enter in lines typed before it took the terminal raw"
    failed=0
    open_inputs
    local file
    for file in picture blanks; do
        # A terminal hands over a line at a time, as a user types it.
        while_open "$BATS_TEST_TMPDIR/$file" script -qec "$(printf '%q ' "${emulator[@]}" "$SABLONA")" /dev/null
        # The terminal echoes the input, in which there is no digit.
        [[ $output == *$'3\r'* && $status -eq 0 ]] ||
            fail_case "$file on a terminal held open" "3 after the echoed input, status 0" \
                "'${output: -40}', status $(described "$status")"
    done
    ((failed == 0))
}

@test "arguments are ignored" {
    printf 'o::\n:o:\n::o\n' >"$BATS_TEST_TMPDIR/in"
    outcome "${emulator[@]}" "$SABLONA" --help -x /etc/passwd <"$BATS_TEST_TMPDIR/in"
    echo "'$output', '$stderr', status $(described "$status")"
    [[ $output == 3 && -z $stderr && $status -eq 0 ]]
}

# nonblocking DATA COMMAND...: runs COMMAND with standard input a
# non-blocking pipe holding DATA, whose writer COMMAND holds itself, so that
# a read past DATA fails with EAGAIN instead of waiting or ending.
nonblocking() {
    # shellcheck disable=SC2016 # perl's variables, not the shell's
    perl -MFcntl -e '$^F = 255; pipe(my $r, my $w) or die; syswrite($w, shift);
        fcntl($r, F_SETFL, fcntl($r, F_GETFL, 0) | O_NONBLOCK) or die;
        open(STDIN, "<&", $r) or die; exec @ARGV or die' "$@"
}

# unreadable HOW COMMAND...: runs COMMAND with a standard input that cannot
# be read, in the way HOW names.
unreadable() {
    local how=$1
    shift
    case $how in
    closed) "$@" <&- ;;
    "a directory") "$@" </ ;;
    "an empty non-blocking pipe") nonblocking '' "$@" ;;
    # Every row there, but the end of the last: a read error must not pass
    # for the end of the input.
    "a non-blocking pipe holding a picture but for its end") nonblocking $':::\n:o:\n:::' "$@" ;;
    esac
}

@test "a non-blocking pipe holding a whole picture is answered with no read past the third word's end" {
    command -v perl >/dev/null || skip "no perl to make a non-blocking pipe (apt-get install perl-base)"
    failed=0
    local input expected data
    # A read past the separator after the third word finds the pipe empty
    # and fails, which would turn a settled answer into status 1.
    while IFS='|' read -r input expected; do
        input=$(trimmed "$input") expected=$(trimmed "$expected")
        printf -v data '%b' "$input"
        status=0
        nonblocking "$data" timeout -k 1 "$limit" "${emulator[@]}" "$SABLONA" \
            >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || noted_time_out $? || status=$?
        [[ $(cat "$BATS_TEST_TMPDIR/out") == "$expected" && ! -s $BATS_TEST_TMPDIR/err && $status -eq 0 ]] ||
            fail_case "$input" "$expected, status 0" \
                "'$(cat "$BATS_TEST_TMPDIR/out" "$BATS_TEST_TMPDIR/err")', status $(described "$status")"
    done <<'EOF'
:::\n:o:\n:::\n  | 1
o:o ::: o:o\x20   | 4
o:o ::: o:oXYZ\n  | unknown
EOF
    ((failed == 0))
}

@test "a standard input that cannot be read gives unknown and status 1, and nothing on standard error" {
    command -v perl >/dev/null || skip "no perl to make a non-blocking pipe (apt-get install perl-base)"
    failed=0
    local how left_out=() why=
    case $(on) in
    wasi) why="Node opens /dev/null on a closed descriptor 0 before any module runs" ;;
    windows) why="a Windows pipe is never non-blocking, and wine's read of one waits for more" ;;
    esac
    for how in closed "a directory" "an empty non-blocking pipe" \
        "a non-blocking pipe holding a picture but for its end"; do
        if { on wasi && [[ $how == closed ]]; } || { on windows && [[ $how == *non-blocking* ]]; }; then
            left_out+=("$how")
            continue
        fi
        status=0
        # shellcheck disable=SC2154 # limit is set by helpers.bash
        unreadable "$how" timeout -k 1 "$limit" "${emulator[@]}" "$SABLONA" >"$BATS_TEST_TMPDIR/out" \
            2>"$BATS_TEST_TMPDIR/err" || noted_time_out $? || status=$?
        output=$(cat "$BATS_TEST_TMPDIR/out")
        stderr=$(cat "$BATS_TEST_TMPDIR/err")
        [[ $output == unknown && -z $stderr && $status -eq 1 ]] ||
            fail_case "$how" "unknown, status 1" "'$output', '$stderr', status $(described "$status")"
    done
    ((failed == 0))
    local IFS=,
    ((${#left_out[@]} == 0)) || skip "the rest passed; not run: ${left_out[*]}: $why"
}

# interrupted READ-CALL COMMAND...: runs COMMAND with standard input one
# end of a socket pair that has a receive timeout, which makes a read that
# a stop signal interrupts fail with EINTR rather than go on.  Once COMMAND
# waits in a read of it, stops and continues it, then writes a picture of
# a 3 and the end of the input.  Each wait has the time limit, and names
# what it waited for; COMMAND's status is this one's.
interrupted() {
    # shellcheck disable=SC2016 # perl's variables, not the shell's
    perl -MSocket -MPOSIX=:sys_wait_h -e '
        my ($limit, $read_call, @command) = @ARGV;
        socketpair(my $ours, my $theirs, AF_UNIX, SOCK_STREAM, PF_UNSPEC) or die "socketpair: $!\n";
        setsockopt($theirs, SOL_SOCKET, SO_RCVTIMEO, pack("l! l!", 10 * $limit, 0)) or die "SO_RCVTIMEO: $!\n";
        my $pid = fork() // die "fork: $!\n";
        if (!$pid) {
            close $ours;
            open(STDIN, "<&", $theirs) or die "stdin: $!\n";
            exec(@command) or die "exec: $!\n";
        }
        close $theirs;
        my $deadline = time + $limit;
        sub state { open(my $f, "<", "/proc/$pid/stat") or return ""; my $s = <$f> // ""; $s =~ s/.*\) //; (split / /, $s)[0] }
        sub reading { open(my $f, "<", "/proc/$pid/syscall") or return 0; my ($call, $fd) = split / /, <$f> // ""; $call eq $read_call && $fd eq "0x0" }
        sub until_true {
            my ($what, $test) = @_;
            until ($test->()) {
                if (time > $deadline) { kill "KILL", $pid; waitpid($pid, 0); die "gave up after $limit s waiting for $what\n" }
                select(undef, undef, undef, 0.05);
            }
        }
        until_true("sablona (pid $pid) to wait in a read of the socket", \&reading);
        kill "STOP", $pid;
        until_true("sablona to stop", sub { state() eq "T" });
        kill "CONT", $pid;
        until_true("sablona to go on", sub { state() ne "T" });
        syswrite($ours, "o::\n:o:\n::o\n");
        shutdown($ours, 1);
        until_true("sablona to answer and end", sub { waitpid($pid, WNOHANG) == $pid });
        exit($? & 127 ? 128 + ($? & 127) : $? >> 8);
    ' "$limit" "$@"
}

@test "a read that a stop and continue interrupt is made again, and the picture is read whole" {
    command -v perl >/dev/null || skip "no perl to make a socket pair (apt-get install perl-base)"
    ! on windows || skip "a Windows read has no EINTR to retry, and wine reads a socket through its server, in no read this case can stop"
    learn_read_call
    status=0
    interrupted "$read_call" "${emulator[@]}" "$SABLONA" >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || status=$?
    echo "'$(cat "$BATS_TEST_TMPDIR/out")', '$(cat "$BATS_TEST_TMPDIR/err")', status $(described "$status")"
    [[ $(cat "$BATS_TEST_TMPDIR/out") == 3 && ! -s $BATS_TEST_TMPDIR/err && $status -eq 0 ]]
}

@test "an answer that cannot be written gives status 1 and nothing on standard error" {
    [[ -w /dev/full ]] || skip "no /dev/full on this machine"
    local input
    for input in ':::\n:o:\n:::\n' ''; do
        printf '%b' "$input" >"$BATS_TEST_TMPDIR/in"
        status=0
        answer "$SABLONA" <"$BATS_TEST_TMPDIR/in" >/dev/full 2>"$BATS_TEST_TMPDIR/err" ||
            status=$?
        echo "'$input' to /dev/full: status $(described "$status")"
        [[ $status -eq 1 && ! -s $BATS_TEST_TMPDIR/err ]]
        # Node opens /dev/null on a closed descriptor 1 before any module
        # runs.
        ! on wasi || continue
        status=0
        answer "$SABLONA" <"$BATS_TEST_TMPDIR/in" >&- 2>"$BATS_TEST_TMPDIR/err" || status=$?
        echo "'$input' to a closed standard output: status $(described "$status")"
        [[ $status -eq 1 && ! -s $BATS_TEST_TMPDIR/err ]]
    done
    ! on wasi ||
        skip "/dev/full passed; not run: a closed standard output, since Node opens /dev/null on it"
}

@test "under any memory limit the answer is written or the status is 1, and the answer comes within 1 MiB of start-up" {
    if [[ ${SABLONA_SANITIZE:-0} == 1 ]]; then
        skip "the sanitizers reserve terabytes of address space, so no limit leaves this build running"
    fi
    ((${#emulator[@]} == 0)) || skip "under an emulator a limit bounds the emulator, not sablona"
    failed=0
    local input expected kib started answered quiet
    # A picture, and one whose middle row is a 4 MiB word, which a reader
    # that kept a whole row could answer only 4 MiB above the rest.
    printf 'o::\n:o:\n::o\n' >"$BATS_TEST_TMPDIR/picture"
    { printf 'o:o '; long 4194304; printf ' o:o\n'; } >"$BATS_TEST_TMPDIR/long"
    for input in picture long; do
        expected=$([[ $input == picture ]] && echo 3 || echo unknown)
        started='' answered='' quiet=0
        # Upward in small steps to the first limit under which sablona
        # answers.  Under the lowest, the start-up fails before main runs
        # (glibc's, the dynamic loader's or the C++ library's own), with a
        # status and a message of its own; but an exception that escaped
        # main, which the C++ library reports as uncaught, fails the case
        # under any limit.  From the first limit that gives status 0 or 1
        # on, what fails for want of memory must give status 1 and silence.
        for ((kib = 1024; kib <= 16384; kib += 8)); do
            status=0
            # shellcheck disable=SC2016 # expanded by the inner shell
            bounded bash -c 'ulimit -v "$1" && exec "$2"' _ "$kib" "$SABLONA" \
                <"$BATS_TEST_TMPDIR/$input" >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" ||
                status=$?
            ((status > 1)) || started=${started:-$kib}
            if ((status == 124)); then
                # A hang under one limit would hang under the next too.
                fail_case "$input under a limit of $kib KiB" "status 0 or 1" "$(described "$status")"
            elif ((status == 1)); then
                quiet=$((quiet + 1))
                [[ ! -s $BATS_TEST_TMPDIR/out && ! -s $BATS_TEST_TMPDIR/err ]] ||
                    fail_case "$input under a limit of $kib KiB" "status 1 and no output" \
                        "$(cat "$BATS_TEST_TMPDIR/out" "$BATS_TEST_TMPDIR/err")"
            elif ((status == 0)); then
                answered=$kib
                [[ $(cat "$BATS_TEST_TMPDIR/out") == "$expected" && ! -s $BATS_TEST_TMPDIR/err ]] ||
                    fail_case "$input under a limit of $kib KiB" "$expected" "$(cat "$BATS_TEST_TMPDIR/out")"
                break
            elif [[ -n $started ]] ||
                grep -qE 'after throwing an instance of|uncaught exception' "$BATS_TEST_TMPDIR/err"; then
                fail_case "$input under a limit of $kib KiB" \
                    "status 0 or 1, or the start-up failing before main" \
                    "$(described "$status"): $(head -c 200 "$BATS_TEST_TMPDIR/err")"
            fi
        done
        echo "# $input: sablona's code runs from $started KiB; status 1 and silent under $quiet limits; answers from $answered KiB" >&3
        if [[ -z $answered ]]; then
            fail_case "$input under limits up to 16 MiB" "an answer" "none"
        elif ((answered > started + 1024)); then
            fail_case "$input" "an answer within 1 MiB of $started KiB, where sablona's code runs" \
                "the first at $answered KiB"
        fi
    done
    ((failed == 0))
}

@test "64 MiB words, 64 MiB of whitespace before a picture, and a 5 MiB word read 3 bytes at a time are answered within 8 MiB of address space" {
    if [[ ${SABLONA_SANITIZE:-0} == 1 ]]; then
        skip "the sanitizers reserve terabytes of address space, so no limit leaves this build running"
    fi
    ((${#emulator[@]} == 0)) ||
        skip "under an emulator a limit bounds the emulator, not sablona; the peak memory cases measure it"
    [[ -r /proc/self/io && -r /proc/$$/task/$$/children ]] ||
        skip "no /proc/PID/io and /proc/PID/task/PID/children here to tell whether sablona is still reading"
    command -v perl >/dev/null || skip "no perl to write a word 3 bytes at a time (apt-get install perl-base)"
    failed=0
    local input expected
    # A reader that kept a whole row or a blank run would need 64 MiB.  The
    # last input is a word written 3 bytes a write into a pipe in packet
    # mode (O_DIRECT), where each read takes one write's bytes whatever the
    # machine's load: a reader that kept a word whole when it came a few
    # bytes a read would need 5 MiB, and twice that as its string grew.
    while IFS=$'\t' read -r input expected; do
        rm -f "$BATS_TEST_TMPDIR/writer"
        # shellcheck disable=SC2016 # expanded by the inner shell
        { bash -c "$input" </dev/null || echo "status $?" >"$BATS_TEST_TMPDIR/writer"; } |
            bash -c 'ulimit -v 8192 && exec "$1"' _ "$SABLONA" \
                >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" &
        watched $!
        [[ $(cat "$BATS_TEST_TMPDIR/out") == "$expected" && $status -eq 0 ]] ||
            fail_case "$input" "$expected, status 0" \
                "'$(cat "$BATS_TEST_TMPDIR/out" "$BATS_TEST_TMPDIR/err")', status $(described "$status")"
        [[ ! -e $BATS_TEST_TMPDIR/writer ]] ||
            fail_case "$input" "its input written whole" "$(cat "$BATS_TEST_TMPDIR/writer")"
    done <<'EOF'
head -c 67108864 /dev/zero | tr "\0" o; printf " ::: :::\n"	unknown
yes " " | head -c 67108864; printf "o::\n:o:\n::o\n"	3
perl -MFcntl -e 'fcntl(STDOUT, F_SETFL, fcntl(STDOUT, F_GETFL, 0) | O_DIRECT) or die "no packet mode: $!\n"; syswrite STDOUT, "ooo" for 1 .. 1747627' && printf " ::: :::\n"	unknown
EOF
    # A 64 MiB middle word in a file, read to its end under the limit, so
    # that a second run finds the next picture.
    {
        printf 'o:o\n'
        long 67108864
        printf '\no:o\no:o :o: o:o\n'
    } >"$BATS_TEST_TMPDIR/in"
    status=0
    # shellcheck disable=SC2016 # expanded by the inner shell
    bounded bash -c 'ulimit -v 8192 && "$1" && "$1"' _ "$SABLONA" <"$BATS_TEST_TMPDIR/in" \
        >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || status=$?
    [[ $(cat "$BATS_TEST_TMPDIR/out") == $'unknown\n5' && $status -eq 0 ]] ||
        fail_case "a file with a 64 MiB middle word, then a picture" "unknown, 5, status 0" \
            "'$(cat "$BATS_TEST_TMPDIR/out" "$BATS_TEST_TMPDIR/err")', status $(described "$status")"
    ((failed == 0))
}

@test "a reader that has gone away kills sablona with SIGPIPE, or where there is none fails it with status 1" {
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
    # Windows and WASI have no SIGPIPE: the write fails, as any write that
    # fails does.
    local expected=141
    on linux || expected=1
    [[ $status -eq $expected && ! -s $BATS_TEST_TMPDIR/err ]]
}

# watched JOB: waits for the background job JOB, whose last command runs
# sablona on a large input, and leaves its exit status in $status.  No time
# limit bounds the run, which a loaded machine may make long; but once
# sablona (or its emulator) has read nothing for the time limit, it is
# killed and the case fails, saying how much it had read.
watched() {
    local job=$1 reader child bytes last='' since=$SECONDS
    while kill -0 "$job" 2>/dev/null; do
        # The process that reads: the last of the line of first children.
        child=$job
        while [[ -n $child ]]; do
            reader=$child child=''
            read -r child _ 2>/dev/null <"/proc/$reader/task/$reader/children" || true
        done
        bytes=$(read_bytes "$reader")
        if [[ $bytes != "$last" ]]; then
            last=$bytes since=$SECONDS
        elif ((SECONDS - since > limit)); then
            kill "$reader" 2>/dev/null || true
            wait "$job" || true
            echo "gave up after $limit s in which sablona (pid $reader) read nothing, $bytes bytes in all" >&2
            return 1
        fi
        sleep 0.1
    done
    status=0
    wait "$job" || status=$?
}

# peak_kib COMMAND: runs COMMAND's output through sablona and leaves its
# answer in $answer and its peak resident memory in KiB in $peak.
peak_kib() {
    bash -c "$1" </dev/null | /usr/bin/time -f %M -o "$BATS_TEST_TMPDIR/peak" \
        "${emulator[@]}" "$SABLONA" >"$BATS_TEST_TMPDIR/out" &
    watched $!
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
    [[ -r /proc/self/io && -r /proc/$$/task/$$/children ]] ||
        skip "no /proc/PID/io and /proc/PID/task/PID/children here to tell whether sablona is still reading"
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
    [[ ${SABLONA_STATIC:-1} == 1 ]] || skip "built with SABLONA_STATIC=OFF, linked dynamically as asked"
    case $(on) in
    windows)
        # Only Windows' own DLLs: the C++ library, libgcc's and winpthreads'
        # DLLs are mingw-w64's, on no Windows machine.
        run objdump -p "$SABLONA"
        ((status == 0))
        local dlls
        dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$output" | sort -fu | tr '\n' ' ')
        echo "imports $dlls"
        [[ ${dlls,,} == "kernel32.dll msvcrt.dll " ]]
        return
        ;;
    wasi)
        # Only WASI's own functions, which every runtime provides.
        run node -e 'const m = new WebAssembly.Module(require("fs").readFileSync(process.argv[1]));
            for (const i of WebAssembly.Module.imports(m)) console.log(i.module + " " + i.name);' "$SABLONA"
        ((status == 0))
        echo "$output"
        [[ -n $output ]] && ! grep -v '^wasi_snapshot_preview1 ' <<<"$output"
        return
        ;;
    esac
    run readelf -lW "$SABLONA"
    ((status == 0))
    [[ $output != *INTERP* ]]
    run readelf -dW "$SABLONA"
    [[ $output != *NEEDED* ]]
}

@test "the executable is for the machine, byte order and ABI it was built for" {
    # shellcheck disable=SC2034 # set by columns, read by elf_of
    local processor=${SABLONA_PROCESSOR:-$(uname -m)} row arch machine triplet elf class order abi runner
    case $(on) in
    windows)
        run objdump -f "$SABLONA"
        echo "$output"
        [[ $output == *"file format pei-x86-64"* && $output == *"architecture: i386:x86-64"* ]]
        return
        ;;
    wasi)
        # A WebAssembly module of version 1, and a command: its _start runs
        # main, and it exports its memory for the runtime to read and write.
        [[ $(head -c 8 "$SABLONA" | od -An -tx1 | tr -d ' ') == 0061736d01000000 ]]
        run node -e 'const m = new WebAssembly.Module(require("fs").readFileSync(process.argv[1]));
            for (const e of WebAssembly.Module.exports(m)) console.log(e.kind + " " + e.name);' "$SABLONA"
        echo "$output"
        [[ $output == *"function _start"* && $output == *"memory memory"* ]]
        return
        ;;
    esac
    row=$(architectures | awk -F '|' -v m="$processor" '$2 == m')
    [[ -n $row ]] || skip "packaging/architectures has no row for processor $processor"
    columns "$row"
    elf_of "$SABLONA"
}
