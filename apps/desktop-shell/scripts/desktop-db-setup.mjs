// Database set-up operations for the desktop host's set-up screens:
//   node desktop-db-setup.mjs <test|list|create|inspect|sqlite-inspect>
// Reads one JSON object on standard input and prints one JSON object on
// standard output; the work is done by `kyd-api setup <operation>` of the
// Local API package (KYD_API_PACKAGE), with the migrations folder from
// SQL_MIGRATIONS_DIR. Failures are {"ok": false, "error", "code"}.
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const pkg = process.env.KYD_API_PACKAGE || join(here, 'api');
const operation = process.argv[2] ?? '';

function reply(value) {
  process.stdout.write(`${typeof value === 'string' ? value : JSON.stringify(value)}\n`);
}

let request = '';
process.stdin.setEncoding('utf8');
for await (const chunk of process.stdin) request += chunk;

let api;
try {
  api = await import(pathToFileURL(join(pkg, 'dist', 'index.js')).href);
} catch (err) {
  reply({ ok: false, error: `Local API package not found at ${pkg}: ${err.message}`, code: 'SETUP_UNAVAILABLE' });
  process.exit(0);
}
reply(await api.runSetup(operation, request));
