#!/usr/bin/env node
// tests/wasi-run.mjs MODULE [ARG...]: runs the WASI module MODULE under
// Node's WASI as the npm package's launcher does, through its
// npm/sablona/lib/run.cjs: its standard input, output and error those of
// this process (descriptors 0, 1 and 2 themselves, so that a file on
// standard input is left where the module leaves it), ARGs its arguments,
// and exits with the module's exit status, 134 on a trap.  Node's warning
// that WASI is experimental never reaches standard error.
import run from '../npm/sablona/lib/run.cjs';

const [module, ...args] = process.argv.slice(2);
if (module === undefined) {
    process.stderr.write('usage: node wasi-run.mjs MODULE [ARG...]\n');
    process.exit(2);
}
run.runModule(module, module, args, (why) => {
    process.stderr.write(`wasi-run: ${why}\n`);
    process.exit(1);
});
