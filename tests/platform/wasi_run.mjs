// SPDX-License-Identifier: MIT
// Runs a wasm32-wasi command module under node's WASI and exits with its
// status:  node tests/platform/wasi_run.mjs PROGRAM.wasm [ARGS...]
// The program sees no files and no environment, only its arguments and the
// three standard streams.
import { readFile } from 'node:fs/promises';
import process from 'node:process';
import { WASI } from 'node:wasi';

const [program, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: 'preview1', args: [program, ...args], env: {}, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(program));
const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
process.exitCode = wasi.start(instance);
