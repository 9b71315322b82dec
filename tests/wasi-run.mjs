#!/usr/bin/env node
// tests/wasi-run.mjs MODULE [ARG...]: runs the WASI module MODULE under
// Node's WASI, its standard input, output and error those of this process
// (descriptors 0, 1 and 2 themselves, so that a file on standard input is
// left where the module leaves it), ARGs its arguments, and exits with the
// module's exit status.  A trap, which a WASI module has where a native
// program would abort, exits 134, as wasmtime's does, naming the trap.
//
// An older Node serves node:wasi only under
// --experimental-wasi-unstable-preview1; there this runner starts itself
// again with that flag.  Node's warning
// that WASI is experimental never reaches standard error: a run of the
// module writes there only what the module writes.
import { readFile } from 'node:fs/promises';
import { spawnSync } from 'node:child_process';
import os from 'node:os';
import { fileURLToPath } from 'node:url';

const flag = '--experimental-wasi-unstable-preview1';

// Every warning but the one that WASI is experimental goes to Node's own
// handlers, as it would without this runner.
const handlers = process.listeners('warning');
process.removeAllListeners('warning');
process.on('warning', (warning) => {
    if (warning.name !== 'ExperimentalWarning') {
        for (const handler of handlers) {
            handler(warning);
        }
    }
});

const [module, ...args] = process.argv.slice(2);
if (module === undefined) {
    process.stderr.write('usage: node wasi-run.mjs MODULE [ARG...]\n');
    process.exit(2);
}

let WASI;
try {
    ({ WASI } = await import('node:wasi'));
} catch (error) {
    if (process.execArgv.includes(flag)) {
        throw error;
    }
    // --no-warnings: in the second process the warning comes before any
    // code of this runner's could filter it.
    const again = spawnSync(
        process.execPath,
        [flag, '--no-warnings', fileURLToPath(import.meta.url), module, ...args],
        { stdio: 'inherit' },
    );
    if (again.error) {
        console.error(`wasi-run: cannot start ${process.execPath}: ${again.error.message}`);
        process.exit(1);
    }
    // A child a signal ended: the shell's status for that signal.
    process.exit(again.status ?? 128 + (os.constants.signals[again.signal] ?? 6));
}

const wasi = new WASI({
    version: 'preview1',
    args: [module, ...args],
    env: {},
    stdin: 0,
    stdout: 1,
    stderr: 2,
    returnOnExit: true,
});
const { instance } = await WebAssembly.instantiate(await readFile(module), {
    wasi_snapshot_preview1: wasi.wasiImport,
});
let status;
try {
    status = wasi.start(instance) ?? 0;
} catch (error) {
    if (!(error instanceof WebAssembly.RuntimeError)) {
        throw error;
    }
    process.stderr.write(`${module}: trapped: ${error.message}\n`);
    status = 134;
}
process.exit(status);
