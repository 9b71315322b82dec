'use strict';
// How sablona's npm package runs the program: a native executable as a
// child with this process's standard input, output and error, or the WASI
// module inside this process under node:wasi.  Either way this process
// ends as the program did: with its status, or, killed by a signal, by
// the same signal.  Nothing of Node's own reaches standard error on the
// way, not even its warning that WASI is experimental.

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');

// Every signal a process may catch that is the program's business: each
// that this process gets is sent on to the child, and this process stays
// until the child has ended, so that the child ends by the signal meant
// for both (a timer's SIGALRM, a CPU limit's SIGXCPU, a terminal's
// SIGHUP), and this process by the same.  SIGUSR1 among them, which Node
// would otherwise take to start its debugger.  Left to their defaults:
// SIGKILL and SIGSTOP, which no process can catch; SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGTRAP, since a real fault of Node's cannot run a
// listener and would fault again for ever; SIGPROF, which V8's profiler
// sends to Node itself; the real-time signals, some of which the C
// library keeps for its threads; SIGTSTP, SIGTTIN and SIGTTOU, which stop
// this process as a terminal stops the child, the whole job getting
// them; SIGCHLD, which is this process's own, SIGPIPE, which Node
// ignores, and SIGURG.  A child that this process dies without is ended
// by the kernel (see guard).  SIGUSR2 last: the suite takes a handler of
// it for the sign that all are set.  On Windows the console sends Ctrl-C
// and Ctrl-Break to the child itself, and this process need only outlive
// it.
const relayed = [
    'SIGHUP', 'SIGINT', 'SIGQUIT', 'SIGABRT', 'SIGTERM', 'SIGALRM', 'SIGVTALRM', 'SIGXCPU',
    'SIGXFSZ', 'SIGPWR', 'SIGSTKFLT', 'SIGIO', 'SIGSYS', 'SIGCONT', 'SIGWINCH', 'SIGUSR1', 'SIGUSR2',
].filter((signal) => signal in os.constants.signals);

// The shell whose exec starts a program on Linux, in its own place.
// execvp, which libuv and setpriv start one with, hands a file that the
// kernel refuses as no executable (ENOEXEC) to /bin/sh as a script,
// whatever its bytes; a shell's own exec refuses, with status 126, one
// whose first line holds a NUL, as an ELF header's does.  Without this
// shell a program is started directly, and execvp has none to hand a
// refused file to either.
const shell = '/bin/sh';

// guard(): the words that start a program with the kernel's parent-death
// signal set to SIGKILL, util-linux's setpriv's, so that the child ends
// when this process ends however it ends: by SIGKILL, a real-time signal
// or a fault's signal sent with kill, none of which this process can
// relay.  None off Linux, nor where setpriv is missing or older than
// 2.33, which has no --pdeathsig: asked with --version after it, setpriv
// parses the option and stops there, with status 0 only if it knows it.
function guard() {
    if (process.platform !== 'linux') {
        return [];
    }
    const probe = spawnSync('setpriv', ['--pdeathsig', 'KILL', '--version'], { stdio: 'ignore' });
    return probe.status === 0 ? ['setpriv', '--pdeathsig', 'KILL', '--'] : [];
}

// endAs(status, signal): ends this process with the child's status, or by
// the signal that ended the child.  Node ignores SIGPIPE, and a listener
// removed puts a signal's default action back.  Windows has no such
// signals: there, and should the signal not end the process, the status
// is the shell's for it, 128 and its number.
function endAs(status, signal) {
    if (signal) {
        const shells = 128 + (os.constants.signals[signal] ?? 0);
        if (process.platform === 'win32') {
            process.exit(shells);
        }
        process.removeAllListeners(signal);
        if (signal !== 'SIGKILL' && signal !== 'SIGSTOP') {
            process.on(signal, () => {});
            process.removeAllListeners(signal);
        }
        process.kill(process.pid, signal);
        // Another of Node's threads may take the signal, a moment later.
        setTimeout(() => process.exit(shells), 1000);
        return;
    }
    process.exit(status ?? 1);
}

// descriptors(): of this process's standard descriptors, those its caller
// closed and whether any is non-blocking, where Linux tells them, else
// null.  Node opens /dev/null on a closed one, for reading and writing,
// before any of this runs, so that the child would read an empty input,
// or write its answer away, and succeed.  A shell's < and > open
// /dev/null for reading or for writing; what opens it for both (<>,
// daemon(3)) is taken for closed too, which nothing here can tell apart.
// (Node also puts back the default action of every signal its caller
// ignored, and nothing here can tell which those were.)
function descriptors() {
    if (process.platform !== 'linux') {
        return { closed: [], nonblocking: false };
    }
    const closed = [];
    let nonblocking = false;
    try {
        for (const fd of [0, 1, 2]) {
            const flags = parseInt(
                /^flags:\s*([0-7]+)$/m.exec(fs.readFileSync(`/proc/self/fdinfo/${fd}`, 'latin1'))[1],
                8,
            );
            if (fs.readlinkSync(`/proc/self/fd/${fd}`) === '/dev/null' && (flags & 3) === 2) {
                closed.push(fd);
            } else if (flags & fs.constants.O_NONBLOCK) {
                nonblocking = true;
            }
        }
    } catch {
        return null;
    }
    return { closed, nonblocking };
}

// runExecutable(file, args, cannotStart): runs file with args and ends as
// it ends.  When it cannot start at all (missing, not executable, refused
// by the kernel), nothing of the input has been read: cannotStart(error)
// is called instead, to run something else.
//
// The child gets this process's descriptors 0, 1 and 2 with their flags
// as they are.  libuv clears O_NONBLOCK on descriptors 0 to 2 of every
// child it starts, and that flag belongs to the open file description,
// which the caller shares: an empty non-blocking pipe would make the
// child wait, and the caller's descriptor stay blocking should this
// process be killed.  So where one is non-blocking or closed (or /proc
// cannot tell), they go to the child as descriptors 3 to 5, and the shell
// moves them down and closes the ones the caller closed.  A program that
// the shell or setpriv then cannot start leaves it with its status for
// that, 126 or 127, which sablona never exits with: that too hands over
// to cannotStart, though the shell has said why on standard error.
function runExecutable(file, args, cannotStart) {
    const fds = process.platform === 'win32' ? { closed: [], nonblocking: false } : descriptors();
    const moved = fds === null || fds.closed.length > 0 || fds.nonblocking;
    const guarded = guard();
    const shelled = process.platform === 'linux' && fs.existsSync(shell);
    let words = [file, ...args];
    let stdio = 'inherit';
    if (shelled) {
        const closed = fds?.closed ?? [];
        const moves = moved
            ? [0, 1, 2].map((fd) => (closed.includes(fd) ? ` ${fd}<&-` : ` ${fd}<&${fd + 3}`)).join('') +
              ' 3<&- 4<&- 5<&-'
            : '';
        // A parent-death signal set after this process had died would
        // never come: the shell, started once setpriv has set it, goes
        // no further should its parent be another already.
        const orphaned = guarded.length > 0 ? `[ "$PPID" = ${process.pid} ] || exit 1; ` : '';
        words = [shell, '-c', `${orphaned}exec "$0" "$@"${moves}`, file, ...args];
        if (moved) {
            stdio = ['ignore', 'ignore', 'ignore', ...[0, 1, 2].map((fd) => (closed.includes(fd) ? 'ignore' : fd))];
        }
    }
    words = [...guarded, ...words];
    const wrapped = words[0] !== file;
    const child = spawn(words[0], words.slice(1), { stdio, windowsHide: true });
    const listeners = (process.platform === 'win32' ? ['SIGINT', 'SIGBREAK'] : relayed).map((signal) => {
        const listener = () => {
            if (process.platform !== 'win32') {
                child.kill(signal);
            }
        };
        process.on(signal, listener);
        return [signal, listener];
    });
    const instead = (error) => {
        for (const [signal, listener] of listeners) {
            process.removeListener(signal, listener);
        }
        cannotStart(error);
    };
    child.on('error', (error) => {
        // Only an executable that never started: one that did ends by
        // 'exit'.
        if (child.pid === undefined) {
            instead(error);
        }
    });
    child.on('exit', (status, signal) => {
        if (wrapped && (status === 126 || status === 127)) {
            instead(new Error(`${file} could not be started (status ${status})`));
        } else {
            endAs(status, signal);
        }
    });
}

// Node's warnings but the one that WASI is experimental go to Node's own
// handlers, as they would without this.
function quietWasi() {
    const handlers = process.listeners('warning');
    process.removeAllListeners('warning');
    process.on('warning', (warning) => {
        if (warning.name !== 'ExperimentalWarning') {
            for (const handler of handlers) {
                handler(warning);
            }
        }
    });
}

const flag = '--experimental-wasi-unstable-preview1';

// runModule(name, module, args, cannotRun): runs the WASI module at the
// path module, name its argv[0] and args the rest, and ends with its exit
// status; a trap, which a WASI module has where a native program would
// abort, ends with 134, as wasmtime's does, naming the trap on standard
// error.  A Node that serves node:wasi only under
// --experimental-wasi-unstable-preview1 runs the same script again with
// that flag.  Where Node has no WASI at all, cannotRun(message).
function runModule(name, module, args, cannotRun) {
    quietWasi();
    // SIGUSR1 ends the module as it ends a program, rather than start
    // Node's debugger: a listener removed puts the default action back.
    process.on('SIGUSR1', () => {});
    process.removeAllListeners('SIGUSR1');
    let WASI;
    try {
        ({ WASI } = require('node:wasi'));
    } catch (error) {
        if (process.execArgv.includes(flag)) {
            cannotRun(`Node ${process.version} has no WASI: ${error.message}`);
            return;
        }
        // --no-warnings: in the second process the warning comes before
        // any code of this could filter it.
        runExecutable(
            process.execPath,
            [...process.execArgv, flag, '--no-warnings', process.argv[1], ...process.argv.slice(2)],
            (startError) => cannotRun(`cannot start ${process.execPath}: ${startError.message}`),
        );
        return;
    }
    let instance;
    let wasi;
    try {
        wasi = new WASI({
            version: 'preview1',
            args: [name, ...args],
            env: {},
            // Descriptors 0, 1 and 2 themselves, so that a file on
            // standard input is left where the module leaves it.
            stdin: 0,
            stdout: 1,
            stderr: 2,
            returnOnExit: true,
        });
        instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(module)), {
            wasi_snapshot_preview1: wasi.wasiImport,
        });
    } catch (error) {
        cannotRun(`cannot load ${module}: ${error.message}`);
        return;
    }
    let status;
    try {
        status = wasi.start(instance) ?? 0;
    } catch (error) {
        if (!(error instanceof WebAssembly.RuntimeError)) {
            throw error;
        }
        process.stderr.write(`${name}: trapped: ${error.message}\n`);
        status = 134;
    }
    process.exit(status);
}

module.exports = { runExecutable, runModule };
