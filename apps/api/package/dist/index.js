// Launcher of the Local API package: runs bin/kyd-api with the given arguments
// and passes its exit status through.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const binary = join(here, '..', 'bin', 'kyd-api');
const child = spawn(binary, process.argv.slice(2), { stdio: 'inherit' });
child.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
child.on('error', (err) => {
  process.stderr.write(`kyd-api: ${err.message}\n`);
  process.exit(1);
});
