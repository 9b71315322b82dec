#!/usr/bin/env bats
# The release's npm packages as users get them: published to a registry
# of verdaccio's on loopback, which knows no other registry, installed
# with npm into empty projects, and run through npx, npm exec and a global
# install.
#   SABLONA_DIST        a release's dist/ (packaging/release)
#   SABLONA_NPM_TOOLS   a directory whose node_modules holds verdaccio and
#                       npm 10 (.ci/run's npm step lays them out there)
#   SABLONA_SOURCE_DIR  the source
# The registry is started once for the file and stopped at its end,
# whatever happened.

# Each architecture's columns are set by columns() in helpers.bash, and
# stderr by bats' run.
# shellcheck disable=SC2154

bats_require_minimum_version 1.5.0

setup_file() {
    load helpers
    dist=${SABLONA_DIST:?a release\'s dist/}
    tools=$(cd "${SABLONA_NPM_TOOLS:?a directory of verdaccio and npm}" && pwd)
    [[ -x $tools/node_modules/.bin/npm && -f $tools/node_modules/verdaccio/package.json ]] ||
        { echo "$tools/node_modules holds no npm and verdaccio: see .ci/run's npm step" >&2; return 1; }
    local registry=$BATS_FILE_TMPDIR/registry port
    mkdir -p "$registry/storage"
    # Anyone may read; a user the registry makes publishes.  No uplink: an
    # install finds these packages or none.
    cat >"$registry/config.yaml" <<EOF
storage: $registry/storage
auth:
  htpasswd:
    file: $registry/htpasswd
uplinks: {}
packages:
  '**':
    access: \$all
    publish: \$authenticated
log: { type: stdout, format: pretty, level: warn }
EOF
    # A port no one listens on now.
    port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => {
        console.log(s.address().port); s.close(); });')
    node "$tools/node_modules/verdaccio/bin/verdaccio" --config "$registry/config.yaml" \
        --listen "127.0.0.1:$port" </dev/null >"$registry/log" 2>&1 3>&- &
    echo $! >"$BATS_FILE_TMPDIR/registry.pid"
    export SABLONA_REGISTRY=http://127.0.0.1:$port/
    local waited=0
    until registry_answers; do
        if ! kill -0 "$(<"$BATS_FILE_TMPDIR/registry.pid")" 2>/dev/null; then
            echo "verdaccio ended before it answered:" >&2
            cat "$registry/log" >&2
            return 1
        fi
        if ((waited++ == 60)); then
            echo "verdaccio did not answer on $SABLONA_REGISTRY within 60 s:" >&2
            cat "$registry/log" >&2
            return 1
        fi
        sleep 1
    done

    # npm reads no configuration of the machine's or the user's, and keeps
    # its cache here; the user's token is in the file's own configuration.
    export NPM_CONFIG_USERCONFIG=$BATS_FILE_TMPDIR/npmrc NPM_CONFIG_GLOBALCONFIG=$BATS_FILE_TMPDIR/global-npmrc
    export npm_config_cache=$BATS_FILE_TMPDIR/cache npm_config_registry=$SABLONA_REGISTRY
    export npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false
    : >"$NPM_CONFIG_GLOBALCONFIG"
    local token
    # --no-warnings: Node 18's fetch is experimental.
    token=$(node --no-warnings -e '
        fetch(process.argv[1] + "-/user/org.couchdb.user:ci", {
            method: "PUT", headers: { "content-type": "application/json" },
            body: JSON.stringify({ name: "ci", password: "a password for this run alone" }),
            signal: AbortSignal.timeout(10000),
        }).then(async (r) => { const body = await r.json(); if (!body.token) throw new Error(JSON.stringify(body));
            console.log(body.token); });' "$SABLONA_REGISTRY")
    printf '//127.0.0.1:%s/:_authToken=%s\n' "$port" "$token" >"$NPM_CONFIG_USERCONFIG"
    export PATH=$tools/node_modules/.bin:$PATH

    # The packages of the executables first, then the one that needs them.
    local tgz
    for tgz in "$dist"/sablona-*-[0-9]*.tgz "$dist"/sablona-[0-9]*.tgz; do
        limit=300 bounded npm publish "$tgz" >"$BATS_FILE_TMPDIR/publish.log" 2>&1 ||
            { cat "$BATS_FILE_TMPDIR/publish.log" >&2; return 1; }
    done
}

teardown_file() {
    local pid
    pid=$(cat "$BATS_FILE_TMPDIR/registry.pid" 2>/dev/null) || return 0
    kill "$pid" 2>/dev/null || return 0
    local waited=0
    while kill -0 "$pid" 2>/dev/null; do
        if ((waited++ == 100)); then
            echo "verdaccio ($pid) did not end within 10 s of its TERM" >&2
            kill -KILL "$pid" 2>/dev/null || true
            return 1
        fi
        sleep 0.1
    done
}

# registry_answers: whether the registry answers its ping within 5 s.
registry_answers() {
    node --no-warnings -e 'fetch(process.argv[1] + "-/ping", { signal: AbortSignal.timeout(5000) })
        .then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' "$SABLONA_REGISTRY"
}

# installs ARG...: npm install ARG... into the project, with no script run,
# bounded as every run here is, by 5 minutes.
installs() {
    limit=300 bounded npm install --ignore-scripts "$@"
}

setup() {
    load helpers
    dist=$SABLONA_DIST
    version=$(sed -n 's/^project(sablona VERSION \([0-9.]*\) .*/\1/p' "$SABLONA_SOURCE_DIR/CMakeLists.txt")
    # npm starts slowly: a run that has not ended in a minute hangs.
    # shellcheck disable=SC2034 # bounded's
    limit=60
    # The machine's own architecture, whose package npm installs here.
    while IFS= read -r row; do
        columns "$row"
        ((${#runner[@]})) || own=$node
    done < <(architectures)
    project=$BATS_TEST_TMPDIR/project
    mkdir "$project"
    cd "$project" || return 1
}

# answers COMMAND...: COMMAND, on each picture of a table, answers as
# sablona does, with status 0 and nothing on standard error; and on a
# standard input that cannot be read, "unknown" and status 1, nothing on
# standard error, as sablona's own status.
answers() {
    local picture expected status=0
    while IFS='|' read -r picture expected; do
        printf '%b' "$picture" >"$BATS_TEST_TMPDIR/in"
        bounded "$@" <"$BATS_TEST_TMPDIR/in" >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || status=$?
        echo "$picture: status $status, '$(<"$BATS_TEST_TMPDIR/out")', stderr '$(<"$BATS_TEST_TMPDIR/err")'"
        [[ $status == 0 && $(<"$BATS_TEST_TMPDIR/out") == "$expected" && ! -s $BATS_TEST_TMPDIR/err ]]
    done <<'EOF'
o::\n:o:\n::o\n|3
:::\n:o:\n:::|1
ooo ::: ooo|6
o:o\n:o:\no:o\nextra words|5
o:o\no:o\n|unknown
EOF
    bounded "$@" <"$BATS_TEST_TMPDIR" >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || status=$?
    echo "a directory: status $status, '$(<"$BATS_TEST_TMPDIR/out")', stderr '$(<"$BATS_TEST_TMPDIR/err")'"
    [[ $status == 1 && $(<"$BATS_TEST_TMPDIR/out") == unknown && ! -s $BATS_TEST_TMPDIR/err ]]
}

# installed: the packages in the project's node_modules, one a line.
installed() {
    (cd node_modules && find . -mindepth 1 -maxdepth 1 ! -name '.*' -printf '%P\n' | LC_ALL=C sort)
}

# released_executable MACHINE: the executable of MACHINE's binary archive.
released_executable() {
    tar -xzOf "$dist/sablona-$version-Linux-$1.tar.gz" "sablona-$version-Linux-$1/bin/sablona"
}

@test "every npm package is of the release's version, and none has a script to run when installed" {
    local tgz manifest
    for tgz in "$dist"/*.tgz; do
        manifest=$(tar -xzOf "$tgz" package/package.json)
        echo "${tgz##*/}: $manifest"
        jq -e --arg v "$version" '.version == $v and (.scripts // {} | length) == 0' <<<"$manifest"
        [[ ${tgz##*/} == "$(jq -r .name <<<"$manifest")-$version.tgz" ]]
        tar -tzf "$tgz" | grep -qx package/LICENSE
    done
}

@test "npm install sablona, then npx sablona, answers with the machine's own executable" {
    installs sablona
    run installed
    [[ $output == "sablona
sablona-linux-$own
sablona-wasi" ]]
    # Without the module, what answers can only be the executable.
    rm -r node_modules/sablona-wasi
    answers npx sablona
    # A file on standard input is left just past the picture, as sablona
    # leaves it: nothing in between reads it.
    printf 'o::\n:o:\n::o\nrest\n' >two
    run bounded bash -c '{ node_modules/.bin/sablona; cat; } <two'
    [[ $output == $'3\n\nrest' ]]
    # The launcher alone names this machine's package, and the file of it
    # a release holds, to install beside it.
    rm -r "node_modules/sablona-linux-$own"
    run --separate-stderr bounded npx sablona </dev/null
    echo "$stderr"
    [[ $status == 1 && -z $output && $stderr == "sablona: no executable for linux on $own is installed, nor the WASI module: install the package sablona-linux-$own (a release's sablona-linux-$own-$version.tgz), or sablona-wasi (sablona-wasi-$version.tgz), beside sablona: npm install ./sablona-$version.tgz ./sablona-linux-$own-$version.tgz" ]]
}

@test "installed as for Linux on each processor, sablona brings that one's executable, the release's own" {
    local row
    while IFS= read -r row; do
        columns "$row"
        [[ $node != - ]] || continue
        rm -rf node_modules package.json package-lock.json
        installs --os=linux --cpu="$node" sablona
        run installed
        echo "$arch ($node): $output"
        [[ $output == "sablona"$'\n'"sablona-linux-$node"$'\n'"sablona-wasi" ]]
        cmp node_modules/sablona-linux-"$node"/bin/sablona <(released_executable "$machine")
        [[ -x node_modules/sablona-linux-$node/bin/sablona ]]
    done < <(architectures)
}

@test "installed as for macOS on arm64, npx sablona answers through the WASI module, and holds no executable" {
    installs --os=darwin --cpu=arm64 sablona
    run installed
    [[ $output == "sablona
sablona-wasi" ]]
    # No executable of any system's: a Linux ELF or a Windows PE.
    run find node_modules -type f -exec sh -c 'head -c 4 "$1" | grep -qaE "^(.ELF|MZ)" && echo "$1"' _ {} \;
    [[ -z $output ]]
    answers npx sablona
    printf 'o::\n:o:\n::o\nrest\n' >two
    run bounded bash -c '{ node_modules/.bin/sablona; cat; } <two'
    [[ $output == $'3\n\nrest' ]]
    # With nothing it can run, it says so in one line and fails.
    rm -r node_modules/sablona-wasi
    run --separate-stderr bounded npx sablona </dev/null
    echo "$stderr"
    [[ $status == 1 && -z $output && $(wc -l <<<"$stderr") == 1 && $stderr == "sablona: no executable for"* ]]
    # It names what to install, the WASI module among it.
    [[ $stderr == *"sablona-wasi (sablona-wasi-$version.tgz), beside sablona: npm install ./sablona-$version.tgz ./"*".tgz" ]]
}

@test "installed as for Windows on x64, the package holds the release's sablona.exe" {
    installs --os=win32 --cpu=x64 sablona
    run installed
    [[ $output == "sablona
sablona-wasi
sablona-win32-x64" ]]
    unzip -p "$dist/sablona-$version-Windows-x86_64.zip" "sablona-$version-Windows-x86_64/sablona.exe" |
        cmp - node_modules/sablona-win32-x64/sablona.exe
}

@test "npm install -g puts sablona and its man page on the prefix, and npm exec runs it uninstalled" {
    installs -g --prefix "$BATS_TEST_TMPDIR/global" sablona
    answers "$BATS_TEST_TMPDIR/global/bin/sablona"
    cmp "$BATS_TEST_TMPDIR/global/share/man/man1/sablona.1" "$SABLONA_SOURCE_DIR/sablona.1"
    answers npm exec --yes --package=sablona -- sablona
}

# waited_for WHAT COMMAND...: waits up to 10 s for COMMAND to succeed,
# failing with "no WHAT within 10 s" if it does not.
waited_for() {
    local what=$1 waited=0
    shift
    until "$@"; do
        ((waited++ < 100)) || { echo "no $what within 10 s"; return 1; }
        sleep 0.1
    done
}

# exited PID: whether process PID has ended (gone, or a zombie).
exited() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 0
    [[ ${state%% *} == Z ]]
}

# caught PID SIGNAL: whether process PID has a handler of SIGNAL.
caught() {
    local mask
    mask=$(sed -n 's/^SigCgt:[[:space:]]*\([0-9a-f]*\)$/\1/p' "/proc/$1/status" 2>/dev/null)
    [[ -n $mask ]] && (((16#$mask >> ($(kill -l "$2") - 1)) & 1))
}

# Whatever a case started and left running, should it fail, is ended.
teardown() {
    local pid
    if [[ -f $BATS_TEST_TMPDIR/started ]]; then
        while read -r pid; do
            kill -KILL "$pid" 2>/dev/null || true
        done <"$BATS_TEST_TMPDIR/started"
    fi
}

@test "the launcher ends by the signal that killed sablona or itself, and sablona never outlives it" {
    installs sablona
    mkfifo input
    # A fault's signal would leave Node's core behind.
    ulimit -c 0
    local signal to ends held driver launcher child
    # SIGNAL | sent to | sablona ends.  Sent to the launcher, a SIGNAL it
    # relays must reach sablona and kill it, and the launcher end once
    # sablona has ended, "first"; one that no process can relay ends the
    # launcher, and sablona must end "after" it all the same, however long
    # its input stays open.
    while IFS='|' read -r signal to ends; do
        signal=$(trimmed "$signal") to=$(trimmed "$to") ends=$(trimmed "$ends")
        rm -f ended
        # The fifo held open here, sablona waits for its picture.  Not on
        # descriptor 3, which is bats' own.
        exec {held}<>input
        # perl starts the launcher with the signals' defaults (a shell's
        # background job ignores SIGINT), and says how it ended: killed by
        # a signal, which a shell's status cannot tell from an exit with
        # 128 and its number.
        perl -e '
            my ($ended, @command) = @ARGV;
            my $pid = fork // die "fork: $!";
            if ($pid == 0) {
                $SIG{$_} = "DEFAULT" for qw(INT QUIT HUP TERM USR1 USR2 ALRM VTALRM PWR XFSZ);
                exec { $command[0] } @command or die "exec: $!";
            }
            waitpid $pid, 0;
            open my $out, ">", "$ended.part" or die "$ended: $!";
            print $out ($? & 127 ? "signal " . ($? & 127) : "status " . ($? >> 8)), "\n";
            close $out;
            rename "$ended.part", $ended or die "$ended: $!";' ended node_modules/.bin/sablona \
            <input >/dev/null 2>&1 3>&- {held}>&- &
        driver=$!
        echo "$driver" >>"$BATS_TEST_TMPDIR/started"
        # shellcheck disable=SC2016 # expanded by eval
        waited_for "launcher under perl" eval 'launcher=$(pgrep -P "$driver")'
        # shellcheck disable=SC2016 # expanded by eval
        waited_for "sablona under the launcher" eval 'child=$(pgrep -P "$launcher" -x sablona)'
        echo "$launcher"$'\n'"$child" >>"$BATS_TEST_TMPDIR/started"
        if [[ $to == launcher ]]; then
            # The launcher's handlers, SIGUSR2's the last it sets: Node has
            # handlers of its own for SIGINT, SIGTERM and SIGUSR1 before.
            waited_for "handler of SIGUSR2 in the launcher" caught "$launcher" USR2
            kill -"$signal" "$launcher"
        else
            kill -"$signal" "$child"
        fi
        waited_for "end of the launcher after $signal" test -e ended
        echo "$signal to $to: $(<ended)"
        [[ $(<ended) == "signal $(kill -l "$signal")" ]]
        # sablona ended by the signal, not on the end of its input: a
        # launcher that died of a signal it did not relay left it running.
        if [[ $ends == first ]] && kill -0 "$child" 2>/dev/null; then
            echo "sablona (pid $child) outlived the launcher's end by $signal"
            return 1
        fi
        waited_for "end of sablona (pid $child) after the launcher's end by $signal" exited "$child"
        exec {held}>&-
        waited_for "end of perl (pid $driver) once the launcher had ended" exited "$driver"
        wait "$driver"
    done <<'EOF'
KILL    | sablona  | first
PIPE    | sablona  | first
TERM    | launcher | first
INT     | launcher | first
USR1    | launcher | first
HUP     | launcher | first
ALRM    | launcher | first
VTALRM  | launcher | first
PWR     | launcher | first
XFSZ    | launcher | first
KILL    | launcher | after
RTMIN+1 | launcher | after
RTMAX   | launcher | after
SEGV    | launcher | after
BUS     | launcher | after
FPE     | launcher | after
ILL     | launcher | after
TRAP    | launcher | after
PROF    | launcher | after
EOF
}

# overlong: on standard output, from the ELF executable on standard input,
# a file of its class, byte order and machine with one program header more
# than the kernel's 65536 bytes of them hold (1171 of 56 bytes, 2049 of
# 32), among them a PT_LOAD of the whole file, so that only that bound
# tells it from an executable.  To a shell its first line is a word and a
# comment, and its second, inside the PT_NULL header before the PT_LOAD, a
# command that leaves "ran" in the current directory.
overlong() {
    # shellcheck disable=SC2016 # perl's variables, not the shell's
    perl -e '
        my $own = do { local $/; <STDIN> };
        my ($wide, $e) = (ord(substr($own, 4, 1)) == 2, ord(substr($own, 5, 1)) == 1 ? "<" : ">");
        my ($entry, $at) = $wide ? (56, 64) : (32, 52);
        my $count = int(65536 / $entry) + 1;
        my $size = $at + $count * $entry;
        my $word = $wide ? "Q$e" : "L$e";
        # type, machine, version, entry, program and section headers,
        # flags, header size, program headers size and count, section
        # headers size, count and names.
        print substr($own, 0, 9), " #", " " x 5,
            pack("S$e S$e L$e $word $word $word L$e S$e S$e S$e S$e S$e S$e",
                2, unpack("S$e", substr($own, 18, 2)), 1, 0, $at, 0,
                unpack("L$e", substr($own, $wide ? 48 : 36, 4)), $at, $entry, $count, 0, 0, 0);
        my $null = "\0" x 4 . "\n>ran; exit\n";
        print $null, "\0" x ($entry - length $null);
        # type, flags, offset, addresses, sizes in file and memory, align.
        print $wide ? pack("L$e L$e Q$e Q$e Q$e Q$e Q$e Q$e", 1, 4, 0, 0, 0, $size, $size, 4096)
                    : pack("L$e L$e L$e L$e L$e L$e L$e L$e", 1, 0, 0, 0, $size, $size, 4, 4096);
        print "\0" x ($entry * ($count - 2));'
}

@test "an executable that cannot run here is not run: the WASI module answers instead" {
    installs sablona
    local exe=node_modules/sablona-linux-$own/bin/sablona what
    cp "$exe" own
    # Another machine's executable, one cut short (inside its ELF header,
    # inside its program headers, inside its loaded segments, half of it),
    # none at all, a script, and the right one, not executable: each would
    # fail, run as a shell script ("ELF: not found") or die of SIGBUS on
    # touching a segment past the end, where the module answers.
    # And a dynamic executable whose interpreter is missing, which the
    # kernel refuses as the program's own failure would not be.  And one
    # with more program headers than the kernel reads, which it refuses as
    # no executable, and which must not reach a shell as a script either.
    for what in foreign empty 19 64 200 4096 half script unexecutable interpreter overlong; do
        case $what in
        foreign) released_executable s390x >"$exe" ;;
        empty) : >"$exe" ;;
        half) head -c $(($(stat -c %s own) / 2)) own >"$exe" ;;
        [0-9]*) head -c "$what" own >"$exe" ;;
        script) printf '#!/bin/sh\necho 6\n' >"$exe" ;;
        unexecutable) cp own "$exe" && chmod 644 "$exe" ;;
        overlong) overlong <own >"$exe" ;;
        interpreter)
            local interpreter
            interpreter=$(readelf -lW /bin/true | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
            [[ -n $interpreter ]]
            # The same length, so that nothing else in the file moves.
            INTERPRETER=$interpreter perl -0777 -pe 's/\Q$ENV{INTERPRETER}\E/substr($ENV{INTERPRETER}, 0, -1) . "X"/e' \
                /bin/true >"$exe"
            ;;
        esac
        [[ $what == unexecutable ]] || chmod 755 "$exe"
        printf 'o::\n:o:\n::o\n' >face
        run --separate-stderr bounded node_modules/.bin/sablona <face
        echo "$what: status $status, '$output', '$stderr'$([[ -e ran ]] && echo ', and a shell ran it')"
        [[ $status == 0 && $output == 3 && -z $stderr && ! -e ran ]]
    done
}

@test "a closed standard input or output fails through the launcher as it fails sablona" {
    installs sablona
    printf 'o::\n:o:\n::o\n' >face
    # Node opens /dev/null on a closed descriptor; the launcher closes it
    # again for sablona.  Closed inside bash -c: run's capture of standard
    # output opens a pipe, which would take a descriptor 0 closed outside.
    run --separate-stderr bounded bash -c 'node_modules/.bin/sablona <&-'
    [[ $status == 1 && $output == unknown && -z $stderr ]]
    run --separate-stderr bounded bash -c 'node_modules/.bin/sablona <face >&-'
    [[ $status == 1 && -z $stderr ]]
    # /dev/null itself is an empty input, answered as sablona answers it.
    run --separate-stderr bounded node_modules/.bin/sablona </dev/null
    [[ $status == 0 && $output == unknown && -z $stderr ]]
}

@test "an empty non-blocking pipe gives unknown and status 1 through the launcher, and stays non-blocking" {
    installs sablona
    # The pipe's write end stays open in the launcher and what it starts
    # alone, so the pipe is empty, not ended: a read that waited would
    # wait for ever.  The launcher runs in a process group of its own,
    # which the limit kills whole; then the flag of the caller's own read
    # end tells whether anything cleared it.
    # shellcheck disable=SC2016 # perl's variables, not the shell's
    run --separate-stderr perl -MFcntl -MPOSIX=:sys_wait_h -e '
        my ($limit, @command) = @ARGV;
        $^F = 255;
        pipe(my $r, my $w) or die "pipe: $!\n";
        fcntl($r, F_SETFL, fcntl($r, F_GETFL, 0) | O_NONBLOCK) or die "fcntl: $!\n";
        my $pid = fork() // die "fork: $!\n";
        if (!$pid) {
            setpgrp(0, 0);
            open(STDIN, "<&", $r) or die "stdin: $!\n";
            close $r;
            exec(@command) or die "exec: $!\n";
        }
        close $w;
        my $deadline = time + $limit;
        my $ended = "";
        until (waitpid($pid, WNOHANG) == $pid) {
            if (time > $deadline) {
                kill "KILL", -$pid;
                waitpid($pid, 0);
                $ended = "gave up after $limit s waiting for the launcher to answer, ";
                last;
            }
            select(undef, undef, undef, 0.05);
        }
        $ended .= $? & 127 ? "signal " . ($? & 127) : "status " . ($? >> 8);
        print "$ended, ", (fcntl($r, F_GETFL, 0) & O_NONBLOCK ? "non-blocking" : "blocking"), "\n";
    ' "$limit" node_modules/.bin/sablona
    echo "$output"
    [[ $status == 0 && $output == $'unknown\nstatus 1, non-blocking' && -z $stderr ]]
}
