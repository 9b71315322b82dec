#!/usr/bin/env node
'use strict';
// sablona: runs the sablona executable that npm installed for this system
// (one of the optional packages sablona-linux-ARCH or sablona-win32-x64,
// whose os and cpu fields let npm install only the one that fits), or
// else the WASI module of sablona-wasi under Node's own WASI.  Standard
// input, output and error are the program's own, and so is the exit
// status; this prints nothing but when nothing can run.

const os = require('node:os');
const path = require('node:path');
const { runExecutable, runModule } = require('../lib/run.js');

const args = process.argv.slice(2);

// installed(request): the path of a file of an installed package, or null.
function installed(request) {
    try {
        return require.resolve(request);
    } catch {
        return null;
    }
}

// native(): the path of the installed executable for this system, or null.
// Node calls a 64-bit POWER processor ppc64 whatever its byte order, and
// the package for it holds a little-endian executable.
function native() {
    if (process.platform === 'win32') {
        const manifest = installed(`sablona-win32-${process.arch}/package.json`);
        return manifest && path.join(path.dirname(manifest), 'sablona.exe');
    }
    if (process.platform !== 'linux' || (process.arch === 'ppc64' && os.endianness() !== 'LE')) {
        return null;
    }
    const manifest = installed(`sablona-linux-${process.arch}/package.json`);
    return manifest && path.join(path.dirname(manifest), 'bin', 'sablona');
}

function cannotRun(why) {
    process.stderr.write(`sablona: ${why}\n`);
    process.exit(1);
}

// wasi(error): runs the module, error being why the executable for this
// system could not start, when there was one.
function wasi(error) {
    const module = installed('sablona-wasi/sablona.wasm');
    if (module === null) {
        const executable = error
            ? `the executable for ${process.platform} on ${process.arch} cannot start (${error.message})`
            : `no executable for ${process.platform} on ${process.arch} is installed`;
        cannotRun(`${executable}, nor the WASI module: install sablona again, with its optional dependencies`);
    }
    runModule('sablona', module, args, cannotRun);
}

const executable = native();
if (executable === null) {
    wasi(null);
} else {
    // An executable that cannot start here (copied from another machine,
    // say) has read nothing: the module answers instead.
    runExecutable(executable, args, wasi);
}
