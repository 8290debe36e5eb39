// Starts the Local API on the SQLite file named by sqlitePath (default data/kyd.sqlite in the user-data folder),
// as set in config/local-db.json of the user-data folder.
//
// Run by the desktop host as `node run-sqlite-sidecar.mjs` with
// KYD_DESKTOP_USER_DATA, KYD_API_PACKAGE and SQL_MIGRATIONS_DIR set. Exits 0
// once the server runs detached in its own session, answers /health, and
// sidecar-port.txt and sidecar-pid.txt are written in the user-data folder;
// otherwise prints the reason on standard error and exits 1, leaving no
// server behind.
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const pkg = process.env.KYD_API_PACKAGE || join(here, 'api');

let api;
try {
  api = await import(pathToFileURL(join(pkg, 'dist', 'index.js')).href);
} catch (err) {
  process.stderr.write(`Local API package not found at ${pkg} (set KYD_API_PACKAGE): ${err.message}\n`);
  process.exit(1);
}
try {
  const { port, pid } = await api.startLocalApi('sqlite');
  process.stdout.write(`Local API (sqlite) listening on http://127.0.0.1:${port} (process ${pid})\n`);
  process.exit(0);
} catch (err) {
  process.stderr.write(`${err.message}\n`);
  process.exit(1);
}
