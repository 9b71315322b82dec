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
// a file the kernel refuses would be taken for a shell script, by execvp
// and by the shell alike, and one whose segments the file does not hold
// would be killed by SIGBUS on its first touch of them: only an ELF file
// of this machine's class, byte order and processor, whose program headers
// and loaded segments all lie within it, is started.
function notFor(file) {
    let head;
    let table;
    let size;
    try {
        if (process.platform !== 'win32') {
            fs.accessSync(file, fs.constants.X_OK);
        }
        const fd = fs.openSync(file, 'r');
        try {
            size = fs.fstatSync(fd).size;
            head = Buffer.alloc(64);
            head = head.subarray(0, fs.readSync(fd, head, 0, head.length, 0));
            if (process.platform !== 'win32' && head.length === 64) {
                table = programHeaders(fd, head, size);
            }
        } finally {
            fs.closeSync(fd);
        }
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
        head.length === 64 &&
        head.readUInt32BE(0) === 0x7f454c46 &&
        head[4] === bits / 32 &&
        head[5] === order &&
        (order === 1 ? head.readUInt16LE(18) : head.readUInt16BE(18)) === machine;
    if (!fits) {
        return `${file} is no executable for ${process.arch}`;
    }
    return table === null ? null : `${file} is cut short or damaged: its program headers or segments lie past its end`;
}

// programHeaders(fd, head, size): null when the ELF file open on fd, of
// size bytes and whose first 64 bytes are head, is an executable (type 2
// or 3, version 1) whose program header table and every loaded segment
// lie within the file, else undefined.  The header's fields are read in
// the file's own class and byte order.
function programHeaders(fd, head, size) {
    const wide = head[4] === 2;
    const little = head[5] === 1;
    const u16 = (buffer, at) => (little ? buffer.readUInt16LE(at) : buffer.readUInt16BE(at));
    const u32 = (buffer, at) => (little ? buffer.readUInt32LE(at) : buffer.readUInt32BE(at));
    const word = (buffer, at) =>
        wide ? Number(little ? buffer.readBigUInt64LE(at) : buffer.readBigUInt64BE(at)) : u32(buffer, at);
    const type = u16(head, 16);
    if ((type !== 2 && type !== 3) || u32(head, 20) !== 1) {
        return undefined;
    }
    const offset = word(head, wide ? 32 : 28);
    const entry = u16(head, wide ? 54 : 42);
    const count = u16(head, wide ? 56 : 44);
    if (entry !== (wide ? 56 : 32) || count === 0 || offset + entry * count > size) {
        return undefined;
    }
    const headers = Buffer.alloc(entry * count);
    if (fs.readSync(fd, headers, 0, headers.length, offset) !== headers.length) {
        return undefined;
    }
    let loaded = 0;
    for (let at = 0; at < headers.length; at += entry) {
        // PT_LOAD: its bytes in the file, p_offset and p_filesz, within it,
        // and no more of them than of its memory, p_memsz.
        if (u32(headers, at) === 1) {
            const from = word(headers, at + (wide ? 8 : 4));
            const bytes = word(headers, at + (wide ? 32 : 16));
            const memory = word(headers, at + (wide ? 40 : 20));
            if (from + bytes > size || bytes > memory) {
                return undefined;
            }
            loaded++;
        }
    }
    return loaded > 0 ? null : undefined;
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
