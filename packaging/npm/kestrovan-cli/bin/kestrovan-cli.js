#!/usr/bin/env node
// Runs the kestrovan-cli program of this platform's package (an optional dependency, which npm
// installs only on the platform it names) as if it had been run itself: the same arguments and
// standard streams, its exit status, and the stop signals sent to this launcher passed on to it.
'use strict';

const { spawn } = require('node:child_process');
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
// A group of its own: a Ctrl-C in a terminal, sent to the whole foreground group, then reaches
// the program once, through this launcher, instead of twice (a second signal ends it at once).
const child = spawn(program, process.argv.slice(2), { stdio: 'inherit', detached: true });
const passedOn = ['SIGINT', 'SIGTERM', 'SIGHUP'];
for (const signal of passedOn) {
  process.on(signal, () => child.kill(signal));
}
child.on('error', (err) => fail(`cannot run ${program}: ${err.message}`));
child.on('exit', (code, signal) => {
  if (signal === null) {
    process.exit(code);
  }
  // Ended by a signal: end the same way, so that the caller sees what it would have seen.
  for (const passed of passedOn) process.removeAllListeners(passed);
  process.kill(process.pid, signal);
  process.exit(128 + constants.signals[signal]);
});
