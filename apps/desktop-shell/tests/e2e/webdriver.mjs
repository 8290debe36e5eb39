// A small WebDriver client (plain HTTP, Node's built-in fetch) for driving the
// real host through WebKitWebDriver, plus the process helpers the end-to-end
// tests need to find and end what they started.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const COMMAND_TIMEOUT_MS = 120_000;

export class WebDriverError extends Error {
  constructor(command, value) {
    super(`${command}: ${value?.error ?? 'error'}: ${value?.message ?? JSON.stringify(value)}`);
    this.code = value?.error;
  }
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(COMMAND_TIMEOUT_MS),
  });
  const text = await response.text();
  let reply;
  try {
    reply = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${path}`, { error: `HTTP ${response.status}`, message: text.slice(0, 300) });
  }
  if (!response.ok) throw new WebDriverError(`${method} ${path}`, reply.value);
  return reply.value;
}

/** Free loopback port (the listener is closed again before it is used). */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Polls `probe` every 100 ms until it returns a truthy value; bounded. */
export async function until(what, probe, { timeoutMs = 30_000, describe } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError = null;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      lastError = null;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      let state = '';
      if (describe) {
        try {
          state = `\n  last state: ${JSON.stringify(await describe())}`;
        } catch (error) {
          state = `\n  (state unavailable: ${error.message})`;
        }
      }
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${lastError ? ` (last error: ${lastError.message})` : ''}${state}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export class Session {
  static async create(base, capabilities) {
    const value = await call(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, value.sessionId, value.capabilities);
  }

  constructor(base, id, capabilities) {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
  }

  cmd(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** Runs a function body in the page (arguments as `arguments[i]`). */
  exec(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  /** Runs an asynchronous function body; it calls its last argument with the result. */
  execAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  async find(xpath) {
    const found = await this.cmd('POST', '/elements', { using: 'xpath', value: xpath });
    return found.length > 0 ? found[0][ELEMENT] : null;
  }

  async findAll(xpath) {
    return (await this.cmd('POST', '/elements', { using: 'xpath', value: xpath })).map((e) => e[ELEMENT]);
  }

  /** Waits for an element that is displayed and enabled, then clicks it. */
  async click(xpath, what = xpath) {
    const element = await until(`a clickable ${what}`, async () => {
      const id = await this.find(xpath);
      if (!id) return null;
      const enabled = await this.cmd('GET', `/element/${id}/enabled`);
      const shown = await this.cmd('GET', `/element/${id}/displayed`);
      return enabled && shown ? id : null;
    });
    await this.cmd('POST', `/element/${element}/click`, {});
  }

  /** Replaces the text of an input by typing: select all, delete, then the text (the field may transform it: `expected`). */
  async type(xpath, text, what = xpath, { expected = text } = {}) {
    const element = await until(`the field ${what}`, () => this.find(xpath));
    await this.cmd('POST', `/element/${element}/click`, {});
    await this.cmd('POST', `/element/${element}/value`, { text: '\uE009a\uE000\uE003' });
    if (text !== '') await this.cmd('POST', `/element/${element}/value`, { text });
    const value = await this.exec('return arguments[0].value;', [{ [ELEMENT]: element }]);
    if (value !== expected) throw new Error(`typed "${text}" into ${what} but it holds "${value}", not "${expected}"`);
  }

  async screenshot(file) {
    writeFileSync(file, Buffer.from(await this.cmd('GET', '/screenshot'), 'base64'));
  }

  title() {
    return this.cmd('GET', '/title');
  }

  delete() {
    return this.cmd('DELETE', '');
  }
}

/** Process ids and parents from /proc (live processes only). */
function processTable() {
  const table = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      if (fields[0] === 'Z') continue;
      table.push({ pid: Number(name), ppid: Number(fields[1]), pgid: Number(fields[2]), comm });
    } catch {
      // the process ended while the table was read
    }
  }
  return table;
}

/** Live children of `pid` whose command name is `comm`. */
export function childrenNamed(pid, comm) {
  return processTable().filter((p) => p.ppid === pid && p.comm === comm).map((p) => p.pid);
}

export function alive(pid) {
  return processTable().some((p) => p.pid === pid);
}

/** The live processes of group `root` and all their descendants. */
export function treeOf(root) {
  const table = processTable();
  const inTree = new Set([root]);
  for (const p of table) if (p.pgid === root) inTree.add(p.pid);
  let grown = true;
  while (grown) {
    grown = false;
    for (const p of table) {
      if (inTree.has(p.ppid) && !inTree.has(p.pid)) {
        inTree.add(p.pid);
        grown = true;
      }
    }
  }
  return table.filter((p) => inTree.has(p.pid)).map((p) => p.pid);
}

/** SIGKILL to the tree of `root` (its group and descendants), by id, until none is left (bounded). */
export function killTree(root) {
  if (!Number.isInteger(root) || root <= 1 || root === process.pid) return;
  for (let round = 0; round < 50; round += 1) {
    const left = treeOf(root);
    if (left.length === 0) return;
    try {
      process.kill(-root, 'SIGKILL');
    } catch {
      // no such group
    }
    for (const pid of left) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
  }
}
