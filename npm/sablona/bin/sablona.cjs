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

// remedy(): what to install beside this package, by the package's name
// and by the file of it that a release holds, for the packages are
// installed from either: this system's own where there is one, and the
// WASI module, which runs anywhere.
function remedy() {
    let version = '';
    try {
        version = require('../package.json').version;
    } catch {
        // A launcher run from outside its package still names the packages.
    }
    const file = (name) => (version ? `${name}-${version}.tgz` : `${name}'s .tgz`);
    const own = process.platform === 'win32' && process.arch === 'x64'
        ? 'sablona-win32-x64'
        : process.platform === 'linux' && process.arch in machines && !(process.arch === 'ppc64' && os.endianness() !== 'LE')
            ? `sablona-linux-${process.arch}`
            : null;
    const named = own ? `${own} (a release's ${file(own)}), or ` : '';
    const example = own ?? 'sablona-wasi';
    return `install the package ${named}sablona-wasi (${file('sablona-wasi')}), beside sablona:` +
        ` npm install ./${file('sablona')} ./${file(example)}`;
}

// wasi(error): runs the module, error being why the executable for this
// system could not start, when there was one.
function wasi(error) {
    const module = installed('sablona-wasi/sablona.wasm');
    if (module === null) {
        const executable = error
            ? `the executable for ${process.platform} on ${process.arch} cannot start (${error.message})`
            : `no executable for ${process.platform} on ${process.arch} is installed`;
        cannotRun(`${executable}, nor the WASI module: ${remedy()}`);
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

// notFor(file, interpreter): why file is no executable for this system (a
// copy from another machine, cut short, damaged, or not executable here),
// or null; interpreter: file is another's program interpreter, whose own
// interpreter the kernel never looks at.  Only what the kernel will start
// is started: a start it refuses ends in the shell's message before the
// module answers, and a file whose segments it does not hold would be
// killed by SIGBUS on its first touch of them.  So only a regular ELF
// file of this machine's class, byte order and processor is started,
// whose program headers the kernel takes, whose loaded segments lie
// within it and whose interpreter, if it names one, passes the same
// checks.  Opened without waiting, as a fifo named there would make it.
function notFor(file, interpreter = false) {
    const windows = process.platform === 'win32';
    try {
        if (!windows) {
            fs.accessSync(file, fs.constants.X_OK);
        }
        const fd = fs.openSync(file, windows ? 'r' : fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
        try {
            const stat = fs.fstatSync(fd);
            const head = Buffer.alloc(64);
            const read = fs.readSync(fd, head, 0, head.length, 0);
            if (windows) {
                return head.subarray(0, 2).toString('latin1') === 'MZ' ? null : `${file} is no Windows executable`;
            }
            if (!stat.isFile() || read !== head.length || !fits(head)) {
                return `${file} is no executable for ${process.arch}`;
            }
            const why = programHeaders(fd, head, stat.size, interpreter);
            return why && `${file} is cut short or damaged: ${why}`;
        } finally {
            fs.closeSync(fd);
        }
    } catch (error) {
        return error.message;
    }
}

// fits(head): whether the first 64 bytes of a file, head, are an ELF
// header of this machine's: the magic, then the class (1: 32-bit, 2:
// 64-bit), the byte order (1: little-endian, 2: big-endian) and the
// machine in that order.  And a NUL before the first newline: should the
// kernel refuse the file after all, the shell's exec refuses it too, where
// it would read a file whose first line has none as a script.
function fits(head) {
    const [machine, bits] = machines[process.arch] ?? [];
    const order = os.endianness() === 'LE' ? 1 : 2;
    const line = head.indexOf(0x0a);
    return (
        head.readUInt32BE(0) === 0x7f454c46 &&
        head[4] === bits / 32 &&
        head[5] === order &&
        (order === 1 ? head.readUInt16LE(18) : head.readUInt16BE(18)) === machine &&
        head.subarray(0, line === -1 ? head.length : line).includes(0)
    );
}

// programHeaders(fd, head, size, interpreter): what in the ELF file open
// on fd, of size bytes and whose first 64 bytes are head, the kernel would
// refuse to start, or that lies past the file's end, or null.  It must be
// an executable (type 2 or 3, version 1) with a program header table as
// the kernel's load_elf_phdrs takes one: entries of the class's size, at
// least one and 65536 bytes at most, all within the file; and every
// loaded segment within the file.  Of its first PT_INTERP, unless the
// file is an interpreter itself, what load_elf_binary asks: 2 to PATH_MAX
// bytes, the last a NUL, naming a file that passes notFor.  The header's
// fields are read in the file's own class and byte order.
function programHeaders(fd, head, size, interpreter) {
    const wide = head[4] === 2;
    const little = head[5] === 1;
    const u16 = (buffer, at) => (little ? buffer.readUInt16LE(at) : buffer.readUInt16BE(at));
    const u32 = (buffer, at) => (little ? buffer.readUInt32LE(at) : buffer.readUInt32BE(at));
    const word = (buffer, at) =>
        wide ? Number(little ? buffer.readBigUInt64LE(at) : buffer.readBigUInt64BE(at)) : u32(buffer, at);
    const type = u16(head, 16);
    if ((type !== 2 && type !== 3) || u32(head, 20) !== 1) {
        return 'it is no executable';
    }
    const offset = word(head, wide ? 32 : 28);
    const entry = u16(head, wide ? 54 : 42);
    const count = u16(head, wide ? 56 : 44);
    if (entry !== (wide ? 56 : 32) || count === 0 || entry * count > 65536) {
        return `its program header table, ${count} entries of ${entry} bytes, is none the kernel reads`;
    }
    const headers = Buffer.alloc(entry * count);
    if (offset + headers.length > size || fs.readSync(fd, headers, 0, headers.length, offset) !== headers.length) {
        return 'its program headers lie past its end';
    }
    let loaded = 0;
    let looked = interpreter;
    for (let at = 0; at < headers.length; at += entry) {
        const segment = u32(headers, at);
        const from = word(headers, at + (wide ? 8 : 4));
        const bytes = word(headers, at + (wide ? 32 : 16));
        // PT_LOAD: its bytes in the file, p_offset and p_filesz, within it,
        // and no more of them than of its memory, p_memsz.
        if (segment === 1) {
            if (from + bytes > size || bytes > word(headers, at + (wide ? 40 : 20))) {
                return 'a loaded segment lies past its end';
            }
            loaded++;
        } else if (segment === 3 && !looked) {
            // PT_INTERP: the name's bytes, as the kernel opens them.
            looked = true;
            const name = Buffer.alloc(bytes >= 2 && bytes <= 4096 && from + bytes <= size ? bytes : 0);
            if (name.length === 0 || fs.readSync(fd, name, 0, name.length, from) !== name.length || name.at(-1) !== 0) {
                return 'its interpreter is not named as the kernel reads the name';
            }
            const why = notFor(name.subarray(0, name.indexOf(0)), true);
            if (why) {
                return `its interpreter cannot start: ${why}`;
            }
        }
    }
    return loaded > 0 ? null : 'it has no loaded segment';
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
