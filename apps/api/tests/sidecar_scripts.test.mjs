// The starter and set-up scripts end to end, run the way the desktop host
// runs them: `node <script>` in the script's folder of a staged-like install,
// with KYD_DESKTOP_USER_DATA, KYD_API_PACKAGE, KYD_DESKTOP_LOCAL and the
// migrations folder set, against the real kyd-api.
//
// Environment (set by CTest): KYD_API_BINARY, KYD_SCRIPTS_DIR,
// KYD_PACKAGE_SRC, KYD_MIGRATIONS_SOURCE; KYD_TEST_MYSQL_INFO for the MySQL
// cases (skipped without it).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { get } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};

let root;
let sidecar;
const started = [];

before(() => {
  root = mkdtempSync(join(tmpdir(), 'kyd-sidecar-test-'));
  sidecar = join(root, 'resources', 'sidecar');
  mkdirSync(join(sidecar, 'api', 'bin'), { recursive: true });
  mkdirSync(join(sidecar, 'api', 'dist'), { recursive: true });
  for (const f of readdirSync(env('KYD_SCRIPTS_DIR'))) {
    if (f.endsWith('.mjs')) cpSync(join(env('KYD_SCRIPTS_DIR'), f), join(sidecar, f));
  }
  cpSync(join(env('KYD_PACKAGE_SRC'), 'package.json'), join(sidecar, 'api', 'package.json'));
  cpSync(join(env('KYD_PACKAGE_SRC'), 'dist', 'index.js'), join(sidecar, 'api', 'dist', 'index.js'));
  symlinkSync(env('KYD_API_BINARY'), join(sidecar, 'api', 'bin', 'kyd-api'));
  cpSync(join(env('KYD_MIGRATIONS_SOURCE'), 'sqlite'), join(sidecar, 'migrations-sqlite'), { recursive: true });
  cpSync(join(env('KYD_MIGRATIONS_SOURCE'), 'mysql'), join(sidecar, 'sql'), { recursive: true });
});

after(async () => {
  for (const pid of started) await stopServer(pid);
  rmSync(root, { recursive: true, force: true });
});

function run(script, { userData, args = [], input, migrations }) {
  return new Promise((resolve) => {
    const childEnv = {
      ...process.env,
      KYD_DESKTOP_USER_DATA: userData,
      KYD_API_PACKAGE: join(sidecar, 'api'),
      SQL_MIGRATIONS_DIR: join(sidecar, migrations),
      KYD_SIDECAR_SQL_MIGRATIONS_DIR: join(sidecar, migrations),
    };
    if (input === undefined) childEnv.KYD_DESKTOP_LOCAL = '1';
    const child = spawn(process.execPath, [join(sidecar, script), ...args], {
      cwd: sidecar,
      env: childEnv,
      stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    if (input !== undefined) child.stdin.end(input);
    child.on('close', (code) => resolve({ code, stdout, stderr }));
  });
}

function health(port) {
  return new Promise((resolve, reject) => {
    get({ host: '127.0.0.1', port, path: '/health' }, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve(body));
    }).on('error', reject);
  });
}

// Running (an exited server may linger as a zombie until init reaps it).
function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

// Waits (bounded) until the process is gone.
async function stopServer(pid) {
  if (!alive(pid)) return;
  process.kill(pid, 'SIGTERM');
  for (let i = 0; i < 1000 && alive(pid); i++) await new Promise((r) => setTimeout(r, 10));
}

// Processes whose command line mentions the text (leftover servers).
function processesMentioning(text) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmd = readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (cmd.includes(text)) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

function userDataWith(name, localDb) {
  const dir = join(root, name);
  mkdirSync(join(dir, 'config'), { recursive: true });
  if (localDb) writeFileSync(join(dir, 'config', 'local-db.json'), JSON.stringify(localDb, null, 2));
  return dir;
}

async function expectRunningServer(userData, driver) {
  const port = Number(readFileSync(join(userData, 'sidecar-port.txt'), 'utf8').trim());
  const pid = Number(readFileSync(join(userData, 'sidecar-pid.txt'), 'utf8').trim());
  assert.ok(port > 0 && pid > 0);
  started.push(pid);
  // The script has exited: the server answers at once, runs on, and leads its own session.
  assert.equal(await health(port), `{"ok":true,"runtime":"desktop","driver":"${driver}"}`);
  assert.ok(alive(pid));
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  assert.equal(Number(fields[3]), pid, 'the server is the leader of its own session');
  assert.match(readFileSync(`/proc/${pid}/cmdline`, 'utf8'), /kyd-api/);
  return { port, pid };
}

describe('starter scripts', () => {
  test('sqlite: exits 0 with a healthy server and both files', async () => {
    const ud = userDataWith('sqlite-fresh', { driver: 'sqlite' });
    const r = await run('run-sqlite-sidecar.mjs', { userData: ud, migrations: 'migrations-sqlite' });
    assert.equal(r.code, 0, r.stderr);
    const { pid } = await expectRunningServer(ud, 'sqlite');
    assert.ok(existsSync(join(ud, 'data', 'kyd.sqlite')));
    await stopServer(pid);
    assert.ok(!alive(pid), 'the server stops on SIGTERM');
  });

  test('json: exits 0 with a healthy server and the store file', async () => {
    const ud = userDataWith('json-fresh', { driver: 'json', jsonStorePath: 'stores/books.json' });
    const r = await run('run-json-sidecar.mjs', { userData: ud, migrations: 'migrations-sqlite' });
    assert.equal(r.code, 0, r.stderr);
    const { pid } = await expectRunningServer(ud, 'json');
    assert.equal(JSON.parse(readFileSync(join(ud, 'stores', 'books.json'), 'utf8')).format, 'kyd-json-store');
    await stopServer(pid);
  });

  test('a SQLite path whose folder cannot be created fails clearly and leaves nothing running', async () => {
    const ud = userDataWith('sqlite-bad', null);
    writeFileSync(join(ud, 'plain-file'), 'x');
    writeFileSync(
      join(ud, 'config', 'local-db.json'),
      JSON.stringify({ driver: 'sqlite', sqlitePath: join(ud, 'plain-file', 'sub', 'kyd.sqlite') }),
    );
    const r = await run('run-sqlite-sidecar.mjs', { userData: ud, migrations: 'migrations-sqlite' });
    assert.notEqual(r.code, 0);
    assert.match(r.stderr, /cannot create the folder .*plain-file\/sub/);
    assert.ok(!existsSync(join(ud, 'sidecar-pid.txt')));
    assert.ok(!existsSync(join(ud, 'sidecar-port.txt')));
    assert.deepEqual(processesMentioning(join(ud, 'sidecar-port.txt')), []);
  });

  test('a database that must not be migrated is refused', async () => {
    const ud = userDataWith('sqlite-foreign', { driver: 'sqlite', sqlitePath: 'foreign.sqlite' });
    // A foreign database: one table that is not ours.
    const made = await new Promise((resolve) => {
      spawn('sqlite3', [join(ud, 'foreign.sqlite'), 'CREATE TABLE invoices (id INTEGER PRIMARY KEY);']).on('close', resolve);
    });
    assert.equal(made, 0);
    const r = await run('run-sqlite-sidecar.mjs', { userData: ud, migrations: 'migrations-sqlite' });
    assert.notEqual(r.code, 0);
    assert.match(r.stderr, /NOT_KYD/);
    assert.deepEqual(processesMentioning(join(ud, 'sidecar-port.txt')), []);
  });
});

describe('set-up script', () => {
  test('sqlite-inspect, and failures as JSON', async () => {
    const ud = userDataWith('setup-sqlite', null);
    const target = join(ud, 'data', 'kyd.sqlite');
    let r = await run('desktop-db-setup.mjs', {
      userData: ud,
      args: ['sqlite-inspect'],
      input: JSON.stringify({ sqlitePath: target }),
      migrations: 'migrations-sqlite',
    });
    assert.equal(r.code, 0);
    const reply = JSON.parse(r.stdout);
    assert.equal(reply.ok, true);
    assert.equal(reply.classification, 'EMPTY');
    assert.equal(reply.fileExists, false);
    assert.equal(reply.sqlitePath, target);
    assert.equal(reply.totalMigrations, readdirSync(join(sidecar, 'migrations-sqlite')).length);
    assert.ok(!existsSync(target), 'inspection never creates the file');

    r = await run('desktop-db-setup.mjs', { userData: ud, args: ['drop'], input: '{}', migrations: 'sql' });
    assert.equal(r.code, 0);
    assert.deepEqual(Object.keys(JSON.parse(r.stdout)).sort(), ['code', 'error', 'ok']);
    assert.equal(JSON.parse(r.stdout).ok, false);
  });
});

function mysqlInfo() {
  const file = process.env.KYD_TEST_MYSQL_INFO;
  if (!file || !existsSync(file)) return null;
  const [host, port, user, password] = readFileSync(file, 'utf8').trim().split(/\s+/);
  return { host, port: Number(port), user, password };
}

describe('mysql', { skip: mysqlInfo() ? false : 'no private MariaDB server' }, () => {
  test('mysql: set-up operations, then the starter against the created database', async () => {
    const server = mysqlInfo();
    const ud = userDataWith('mysql', null);
    const setup = async (op, payload) => {
      const r = await run('desktop-db-setup.mjs', {
        userData: ud,
        args: [op],
        input: JSON.stringify(payload),
        migrations: 'sql',
      });
      assert.equal(r.code, 0, r.stderr);
      return JSON.parse(r.stdout);
    };
    const database = `kyd_e2e_${process.pid}`;

    const tested = await setup('test', server);
    assert.equal(tested.ok, true, JSON.stringify(tested));
    assert.match(tested.serverVersion, /\d+\.\d+/);
    assert.equal((await setup('test', { ...server, password: 'wrong' })).ok, false);

    let created = await setup('create', { ...server, database });
    assert.deepEqual([created.ok, created.alreadyExisted], [true, false]);
    created = await setup('create', { ...server, database });
    assert.deepEqual([created.ok, created.alreadyExisted], [true, true]);
    const refused = await setup('create', { ...server, database: 'x`; DROP DATABASE mysql; --' });
    assert.equal(refused.ok, false);
    assert.equal(refused.code, 'INVALID_DATABASE_NAME');

    const listed = await setup('list', server);
    assert.ok(listed.databases.includes(database));
    for (const system of ['mysql', 'information_schema', 'performance_schema', 'sys']) {
      assert.ok(!listed.databases.includes(system), system);
    }
    let inspected = await setup('inspect', { ...server, database });
    assert.equal(inspected.classification, 'EMPTY');
    assert.equal((await setup('inspect', { ...server, database: 'kyd_no_such_db' })).code, 'DATABASE_NOT_FOUND');

    writeFileSync(join(ud, 'config', 'local-db.json'), JSON.stringify({ driver: 'mysql', ...server, database }));
    const r = await run('run-mysql-sidecar.mjs', { userData: ud, migrations: 'sql' });
    assert.equal(r.code, 0, r.stderr);
    const { pid } = await expectRunningServer(ud, 'mysql');
    await stopServer(pid);

    inspected = await setup('inspect', { ...server, database });
    assert.equal(inspected.classification, 'KYD_CURRENT');
    assert.equal(inspected.pendingMigrations, 0);
    assert.equal(inspected.appliedMigrations, inspected.totalMigrations);
  });
});
