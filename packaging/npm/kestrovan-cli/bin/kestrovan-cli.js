#!/usr/bin/env node
// Runs the kestrovan-cli program of this platform's package (an optional dependency, which npm
// installs only on the platform it names) as if it had been run itself: the same arguments and
// standard streams, its exit status, and the stop signals sent to this launcher passed on to it.
'use strict';

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const { constants } = require('node:os');
const path = require('node:path');

const platformPackages = Object.keys(require('../package.json').optionalDependencies);
const wanted = `@kestrovan-cli/${process.platform}-${process.arch}`;

function fail(message) {
  process.stderr.write(`kestrovan-cli: ${message}\n`);
  process.exit(1);
}

function programPath() {
  try {
    return path.join(path.dirname(require.resolve(`${wanted}/package.json`)), 'bin', 'kestrovan-cli');
  } catch {
    const why = platformPackages.includes(wanted)
      ? `${wanted} is not installed: was npm told to leave out optional dependencies (--omit=optional)?`
      : `there is no prebuilt program for ${process.platform}-${process.arch}.`;
    const known = platformPackages.map((name) => name.replace('@kestrovan-cli/', '')).join(', ');
    return fail(`${why}\nPrebuilt programs exist for: ${known}. On any other system, build it from source: ` +
      'https://github.com/kestrovan/kestrovan-cli#building-from-source');
  }
}

const program = programPath();
const damaged = `the package ${wanted} is damaged: reinstall it`;

// The program must be the one the release recorded in its package: one cut short or changed on
// the way would otherwise crash (a cut program dies of SIGSEGV) without a word of why.
function checkProgram() {
  const recorded = require(`${wanted}/package.json`).program ?? {};
  let bytes;
  try {
    bytes = fs.readFileSync(program);
  } catch (err) {
    return fail(`${damaged} (${err.message})`);
  }
  if (bytes.length !== recorded.size) {
    return fail(`${damaged} (${program} has ${bytes.length} bytes, not ${recorded.size})`);
  }
  const sha256 = crypto.createHash('sha256').update(bytes).digest('hex');
  if (sha256 !== recorded.sha256) return fail(`${damaged} (${program} has SHA-256 ${sha256}, not ${recorded.sha256})`);
  return undefined;
}
checkProgram();

// In the caller's process group, as if it had been run itself: a SIGKILL to the job's group (a
// shell's kill -9 %1, a CI runner cancelling the job) ends it with everything else. A terminal's
// Ctrl-C then reaches it twice, straight and through this launcher; it takes the same stop
// signal from another sender within a second as the same stop.
const child = spawn(program, process.argv.slice(2), { stdio: 'inherit' });
const passedOn = ['SIGINT', 'SIGTERM', 'SIGHUP'];
// Each signal once: a repeat is the same stop to the program, as when it is run by itself.
const passed = new Set();
function passOn(signal) {
  if (passed.has(signal)) return;
  passed.add(signal);
  child.kill(signal);
}
for (const signal of passedOn) {
  process.on(signal, () => passOn(signal));
}

// npx and npm run start this launcher through `sh -c`, and pass a SIGTERM or SIGINT sent to npm
// on to that shell alone, which dies of it without passing it further; npm then exits and this
// launcher is left with another parent. Under npm, a parent gone is that stop: pass it on,
// unless a stop has been (Ctrl-C reaches the shell and the launcher at once; a second, other
// signal would end the program at once, between two lines). The grace lets that signal, pending
// already, be handled first.
const parent = process.ppid;
if (process.env.npm_lifecycle_event !== undefined) {
  const watch = setInterval(() => {
    if (process.ppid === parent) return;
    clearInterval(watch);
    setTimeout(() => {
      if (passed.size === 0) passOn('SIGTERM');
    }, 100).unref();
  }, 200);
  watch.unref();
}

child.on('error', (err) => fail(`${damaged} (cannot run ${program}: ${err.message})`));
child.on('exit', (code, signal) => {
  if (signal === null) {
    process.exit(code);
  }
  // Ended by a signal: end the same way, so that the caller sees what it would have seen.
  for (const name of passedOn) process.removeAllListeners(name);
  process.kill(process.pid, signal);
  process.exit(128 + constants.signals[signal]);
});
