#!/usr/bin/env node
'use strict';
// sablona: runs the sablona executable that npm installed for this system
// (one of the optional packages sablona-linux-ARCH or sablona-win32-x64,
// whose os and cpu fields let npm install only the one that fits), or
// else the WASI module of sablona-wasi under Node's own WASI.  Standard
// input, output and error are the program's own, and so is the exit
// status; this prints nothing but when nothing can run.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runExecutable, runModule } = require('../lib/run.cjs');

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

// The ELF machine and class of each processor Node names that a package
// serves.
const machines = {
    x64: [62, 64],
    ia32: [3, 32],
    arm64: [183, 64],
    arm: [40, 32],
    ppc64: [21, 64],
    s390x: [22, 64],
    mips64el: [8, 64],
    mipsel: [8, 32],
    riscv64: [243, 64],
};

// notFor(file): why file is no executable for this system (a copy from
// another machine, cut short, or not executable here), or null.  Spawned,
// such a file would be taken for a shell script, or fail in the shell that
// closes a descriptor for it.
function notFor(file) {
    let head;
    try {
        if (process.platform !== 'win32') {
            fs.accessSync(file, fs.constants.X_OK);
        }
        const fd = fs.openSync(file, 'r');
        head = Buffer.alloc(20);
        head = head.subarray(0, fs.readSync(fd, head, 0, head.length, 0));
        fs.closeSync(fd);
    } catch (error) {
        return error.message;
    }
    if (process.platform === 'win32') {
        return head.subarray(0, 2).toString('latin1') === 'MZ' ? null : `${file} is no Windows executable`;
    }
    // The magic, then the class (1: 32-bit, 2: 64-bit), the byte order
    // (1: little-endian, 2: big-endian) and the machine in that order.
    const [machine, bits] = machines[process.arch] ?? [];
    const order = os.endianness() === 'LE' ? 1 : 2;
    const fits =
        head.length === 20 &&
        head.readUInt32BE(0) === 0x7f454c46 &&
        head[4] === bits / 32 &&
        head[5] === order &&
        (order === 1 ? head.readUInt16LE(18) : head.readUInt16BE(18)) === machine;
    return fits ? null : `${file} is no executable for ${process.arch}`;
}

const executable = native();
const why = executable && notFor(executable);
if (executable === null) {
    wasi(null);
} else if (why) {
    wasi(new Error(why));
} else {
    // One that still cannot start has read nothing: the module answers
    // instead.
    runExecutable(executable, args, wasi);
}
