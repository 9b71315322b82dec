'use strict';
// How sablona's npm package runs the program: a native executable as a
// child with this process's standard input, output and error, or the WASI
// module inside this process under node:wasi.  Either way this process
// ends as the program did: with its status, or, killed by a signal, by
// the same signal.  Nothing of Node's own reaches standard error on the
// way, not even its warning that WASI is experimental.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');

// Every signal a process may catch that is the program's business: each
// that this process gets is sent on to the child, and this process stays
// until the child has ended, so that the child never outlives it for a
// signal meant for both (a timer's SIGALRM, a CPU limit's SIGXCPU, a
// terminal's SIGHUP).  SIGUSR1 among them, which Node would otherwise
// take to start its debugger.  Left to their defaults: SIGKILL and
// SIGSTOP, which no process can catch; SIGSEGV, SIGBUS, SIGFPE, SIGILL
// and SIGTRAP, since a real fault of Node's cannot run a listener and
// would fault again for ever; SIGPROF, which V8's profiler sends to
// Node itself; SIGTSTP, SIGTTIN and SIGTTOU, which stop this process as
// a terminal stops the child, the whole job getting them; SIGCHLD, which
// is this process's own, SIGPIPE, which Node ignores, and SIGURG.
// SIGUSR2 last: the suite takes a handler of it for the sign that all are
// set.  On Windows the console sends Ctrl-C and Ctrl-Break to the child
// itself, and this process need only outlive it.
const relayed = [
    'SIGHUP', 'SIGINT', 'SIGQUIT', 'SIGABRT', 'SIGTERM', 'SIGALRM', 'SIGVTALRM', 'SIGXCPU',
    'SIGXFSZ', 'SIGPWR', 'SIGSTKFLT', 'SIGIO', 'SIGSYS', 'SIGCONT', 'SIGWINCH', 'SIGUSR1', 'SIGUSR2',
].filter((signal) => signal in os.constants.signals);

// The shell that starts the executable in its own place with descriptors
// set up for it; without one, the executable is started directly.
const shell = '/bin/sh';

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
// it ends.  When it cannot start at all (missing, not executable), nothing
// of the input has been read: cannotStart(error) is called instead, to
// run something else.
//
// The child gets this process's descriptors 0, 1 and 2 with their flags
// as they are.  libuv clears O_NONBLOCK on descriptors 0 to 2 of every
// child it starts, and that flag belongs to the open file description,
// which the caller shares: an empty non-blocking pipe would make the
// child wait, and the caller's descriptor stay blocking should this
// process be killed.  So where one is non-blocking or closed (or /proc
// cannot tell), they go to the child as descriptors 3 to 5, and a shell
// moves them down, closes the ones the caller closed, and starts the
// child in its own place.  A program that then cannot start leaves the
// shell with its status for that, 126 or 127, which sablona never exits
// with: that too hands over to cannotStart, though the shell has said
// why on standard error.
function runExecutable(file, args, cannotStart) {
    let command = file;
    let words = args;
    let stdio = 'inherit';
    const fds = process.platform === 'win32' ? { closed: [], nonblocking: false } : descriptors();
    const shelled = (fds === null || fds.closed.length > 0 || fds.nonblocking) && fs.existsSync(shell);
    if (shelled) {
        const closed = fds?.closed ?? [];
        const moves = [0, 1, 2].map((fd) => (closed.includes(fd) ? ` ${fd}<&-` : ` ${fd}<&${fd + 3}`)).join('');
        command = shell;
        words = ['-c', `exec "$0" "$@"${moves} 3<&- 4<&- 5<&-`, file, ...args];
        stdio = ['ignore', 'ignore', 'ignore', ...[0, 1, 2].map((fd) => (closed.includes(fd) ? 'ignore' : fd))];
    }
    const child = spawn(command, words, { stdio, windowsHide: true });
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
        if (shelled && (status === 126 || status === 127)) {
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
