// Entry of the Local API package. The package folder holds bin/kyd-api (the
// server) beside this file's folder; all database work is done by kyd-api.
//
// Used two ways:
//  - imported by the starter scripts (run-*-sidecar.mjs) and the set-up
//    script (desktop-db-setup.mjs): startLocalApi() and runSetup();
//  - run directly (node dist/index.js <args>): runs bin/kyd-api with the
//    arguments and passes its exit status through.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, realpathSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { get } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

export const DRIVERS = ['sqlite', 'json', 'mysql'];

// How long a start may take before it counts as failed (a MySQL server that
// does not answer takes up to its connect time-out).
const START_LIMIT_MS = 60_000;

export function apiBinary() {
  return join(here, '..', 'bin', 'kyd-api');
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// GET /health; resolves with the body text, or null when there is no answer.
function probeHealth(port) {
  return new Promise((resolve) => {
    const req = get({ host: '127.0.0.1', port, path: '/health', timeout: 2000 }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (body += chunk));
      res.on('end', () => resolve(res.statusCode === 200 ? body : null));
      res.on('error', () => resolve(null));
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve(null));
  });
}

function writeAtomically(file, text) {
  const tmp = `${file}.tmp-${process.pid}`;
  writeFileSync(tmp, text);
  renameSync(tmp, file);
}

// Ends a started server and everything in its session.
async function endServer(child, exited) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    try {
      child.kill('SIGKILL');
    } catch {
      // already gone
    }
  }
  await Promise.race([exited, sleep(5000)]);
}

// Starts `kyd-api serve` for the driver in its own session, detached, on
// 127.0.0.1 with a free port; resolves once /health answers for that driver
// and sidecar-port.txt and sidecar-pid.txt are in the user-data folder.
// Rejects with a readable message otherwise, leaving no server behind.
export async function startLocalApi(driver) {
  if (!DRIVERS.includes(driver)) throw new Error(`Unknown Local API driver "${driver}".`);
  const userData = process.env.KYD_DESKTOP_USER_DATA;
  if (!userData) throw new Error('KYD_DESKTOP_USER_DATA is not set; the desktop host sets it to the user-data folder.');
  mkdirSync(userData, { recursive: true });
  const portFile = join(userData, 'sidecar-port.txt');
  const pidFile = join(userData, 'sidecar-pid.txt');
  const binary = apiBinary();
  if (!existsSync(binary)) throw new Error(`The Local API program is missing: ${binary}`);
  rmSync(portFile, { force: true });

  const child = spawn(
    binary,
    ['serve', '--runtime', 'desktop', '--driver', driver, '--host', '127.0.0.1', '--port', '0', '--port-file', portFile],
    { cwd: userData, detached: true, stdio: ['ignore', 'ignore', 'pipe'], env: process.env },
  );
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => (stderr += chunk));
  let exit = null;
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      exit = { code, signal };
      resolve(exit);
    });
    child.on('error', (err) => {
      exit = { error: err };
      resolve(exit);
    });
  });

  const started = Date.now();
  for (;;) {
    if (exit) {
      rmSync(portFile, { force: true });
      if (exit.error) throw new Error(`Could not run the Local API program ${binary}: ${exit.error.message}`);
      const how = exit.signal ? `was ended by ${exit.signal}` : `exited with status ${exit.code}`;
      throw new Error(`The Local API (${driver}) ${how} before it was ready.\n${stderr.trim()}`);
    }
    if (existsSync(portFile)) {
      const port = Number.parseInt(readFileSync(portFile, 'utf8').trim(), 10);
      if (port > 0) {
        const body = await probeHealth(port);
        if (body && body.includes('"ok":true') && body.includes(`"driver":"${driver}"`)) {
          writeAtomically(pidFile, `${child.pid}\n`);
          child.stderr.destroy();
          child.unref();
          return { port, pid: child.pid };
        }
      }
    }
    if (Date.now() - started > START_LIMIT_MS) {
      await endServer(child, exited);
      rmSync(portFile, { force: true });
      throw new Error(`The Local API (${driver}) did not answer /health within ${START_LIMIT_MS / 1000} s.\n${stderr.trim()}`);
    }
    await sleep(5);
  }
}

// Runs `kyd-api setup <operation>` with the request text on its standard
// input; resolves with its standard output (one JSON object).
export async function runSetup(operation, request) {
  const binary = apiBinary();
  if (!existsSync(binary)) {
    return JSON.stringify({ ok: false, error: `The Local API program is missing: ${binary}`, code: 'SETUP_UNAVAILABLE' });
  }
  return new Promise((resolve) => {
    const child = spawn(binary, ['setup', operation], { stdio: ['pipe', 'pipe', 'pipe'], env: process.env });
    let out = '';
    let err = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk) => (out += chunk));
    child.stderr.on('data', (chunk) => (err += chunk));
    child.on('error', (e) =>
      resolve(JSON.stringify({ ok: false, error: `Could not run ${binary}: ${e.message}`, code: 'SETUP_UNAVAILABLE' })),
    );
    child.on('close', (code, signal) => {
      if (out.trim()) return resolve(out.trim());
      const why = signal ? `was ended by ${signal}` : `exited with status ${code}`;
      resolve(JSON.stringify({ ok: false, error: `The setup program ${why}. ${err.trim()}`.trim(), code: 'SETUP_FAILED' }));
    });
    child.stdin.on('error', () => {});
    child.stdin.end(request);
  });
}

function isMain() {
  if (!process.argv[1]) return false;
  try {
    return realpathSync(process.argv[1]) === realpathSync(fileURLToPath(import.meta.url));
  } catch {
    return false;
  }
}

if (isMain()) {
  const child = spawn(apiBinary(), process.argv.slice(2), { stdio: 'inherit' });
  child.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
  child.on('error', (err) => {
    process.stderr.write(`kyd-api: ${err.message}\n`);
    process.exit(1);
  });
}
