// The Local set-up screens: a step-by-step card that chooses MySQL, SQLite or
// a cloud server, inspects the database before anything is written to it, and
// starts the Local API through the host.
import { useCallback, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { desktopBridge, type KydDesktopBridge, type RunnerReply } from './bridge';
import { errorText } from './ipc';
import {
  loadDesktopSetup,
  saveDesktopSetup,
  type DesktopSetupRecord,
  type LocalSettings,
  type MysqlSettings,
} from './setupRecord';
import {
  UNEXPECTED_CLASSIFICATION,
  checkCloudAddress,
  classificationInfo,
  connectionProblem,
  databaseNameProblem,
  failureText,
} from './setupRules';
import { applyWindowTitle, windowTitleForMode } from './windowTitle';
import { SetupCard } from './SetupCard';

export type SetupStep =
  | 'choose'
  | 'local-mysql'
  | 'mysql-databases'
  | 'mysql-inspect'
  | 'mysql-confirm'
  | 'local-sqlite'
  | 'sqlite-inspect'
  | 'sqlite-confirm'
  | 'cloud'
  | 'done';

const LEDES: Record<SetupStep, string | null> = {
  choose: 'Choose how KYD will operate on this Windows computer.',
  'local-mysql': 'Enter MySQL server credentials. Test the connection before choosing a database.',
  'mysql-databases': 'Select an existing database or create a new one. KYD will inspect it before starting.',
  'mysql-inspect': 'Review what KYD found in this database.',
  'mysql-confirm': 'Confirm the database. The Local API and migrations run next.',
  'local-sqlite':
    'Create a new SQLite file, use the AppData default, or open an existing database. KYD inspects it before starting.',
  'sqlite-inspect': 'Review what KYD found in this SQLite file.',
  'sqlite-confirm': 'Confirm the SQLite file. The Local API and migrations run next.',
  cloud: 'Connect to a hosted KYD API over HTTPS.',
  done: null,
};

const MYSQL_TOOLS_MISSING =
  'MySQL setup tools are not available in this shell. Use the KYD Desktop app (Shell), not a plain browser.';
const PICKER_MISSING = 'File picker is not available in this shell. Use the KYD Desktop app (Shell).';
const SQLITE_TOOLS_MISSING = 'SQLite setup tools are not available in this shell. Use the KYD Desktop app (Shell).';

type Inspection = RunnerReply & {
  classification?: unknown;
  pendingMigrations?: unknown;
  appliedMigrations?: unknown;
  totalMigrations?: unknown;
  sqlitePath?: unknown;
  fileExists?: unknown;
};

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** Starts the Local API for the given settings; each stage shows in the status line. */
export async function startLocalApi(local: LocalSettings, setStatus: (text: string) => void): Promise<void> {
  const bridge = desktopBridge();
  setStatus('1/3 Checking Node.js…');
  if (bridge && typeof bridge.probeNode === 'function') {
    const reply = await bridge.probeNode();
    if (!reply || !reply.ok) {
      throw new Error(reply?.message || 'The Node.js runtime for Desktop Local could not be started.');
    }
    setStatus(`1/3 ${reply.message || 'Node.js OK'}`);
  } else {
    setStatus('1/3 Node.js OK');
  }
  setStatus('2/3 Saving database settings and starting Local API…');
  if (bridge && typeof bridge.applyDesktopSetup === 'function') {
    const reply = await bridge.applyDesktopSetup({ mode: 'local', local });
    if (reply && reply.ok === false) throw new Error(reply.message || 'Could not save Local database settings.');
  }
  const readiness = await import('./readiness');
  readiness.invalidateDesktopLocalApiCache();
  const result = await readiness.ensureDesktopLocalApi(local, { force: true });
  if (!result.ok) throw new Error(result.message || 'Embedded Local API did not start.');
  setStatus(local.driver === 'sqlite' ? '3/3 Local API ready (SQLite).' : '3/3 Local API ready (MySQL connected).');
}

class StepFailure extends Error {}

/** How long the "ready" status stays on screen before the application opens. */
const READY_PAUSE_MS = 600;

export interface LocalSetupScreensProps {
  onComplete(record: DesktopSetupRecord): void;
  phase: 'first-run';
}

export function LocalSetupScreens({ onComplete }: LocalSetupScreensProps) {
  const initial = useRef(loadDesktopSetup()).current;
  const saved = (initial.local ?? {}) as { host?: string; port?: number; user?: string; sqlitePath?: string };
  const recordRef = useRef<DesktopSetupRecord>(initial);

  const [step, setStep] = useState<SetupStep>(initial.completed ? 'done' : 'choose');
  const [mode, setMode] = useState<DesktopSetupRecord['mode']>(initial.mode);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [status, setStatus] = useState('');

  const [host, setHost] = useState(saved.host || '127.0.0.1');
  const [port, setPort] = useState(String(saved.port || 3306));
  const [user, setUser] = useState(saved.user || 'root');
  const [password, setPassword] = useState('');
  const [serverVersion, setServerVersion] = useState('');
  const [databases, setDatabases] = useState<string[]>([]);
  const [selected, setSelected] = useState('');
  const [inspection, setInspection] = useState<Inspection | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [newName, setNewName] = useState('');

  const [sqlitePath, setSqlitePath] = useState(saved.sqlitePath || '');
  const [sqliteInspection, setSqliteInspection] = useState<Inspection | null>(null);
  const [cloudUrl, setCloudUrl] = useState(initial.cloud?.apiBaseUrl || 'https://');

  const save = (changes: Partial<DesktopSetupRecord>) => {
    const next = { ...recordRef.current, ...changes };
    recordRef.current = next;
    saveDesktopSetup(next);
    return next;
  };

  const resetMysql = useCallback(() => {
    setServerVersion('');
    setDatabases([]);
    setSelected('');
    setInspection(null);
    setCreateOpen(false);
    setNewName('');
  }, []);

  /** Every action: clear the error, busy while running, one error text on failure. */
  const run = (action: () => Promise<void>) => async () => {
    setError('');
    setBusy(true);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
      setStatus('');
    }
  };

  const fail = (text: string): never => {
    throw new StepFailure(text);
  };

  const mysqlTools = (): KydDesktopBridge => {
    const bridge = desktopBridge();
    if (
      !bridge ||
      typeof bridge.desktopDbTest !== 'function' ||
      typeof bridge.desktopDbList !== 'function' ||
      typeof bridge.desktopDbCreate !== 'function' ||
      typeof bridge.desktopDbInspect !== 'function'
    ) {
      return fail(MYSQL_TOOLS_MISSING);
    }
    return bridge;
  };

  const connection = () => ({ host: host.trim(), port: Number(port), user: user.trim(), password });

  // ---- choose --------------------------------------------------------------

  const chooseLocal = (driver: 'mysql' | 'sqlite') => {
    setMode('local');
    setError('');
    setStatus('');
    resetMysql();
    setSqlitePath('');
    setSqliteInspection(null);
    save({ mode: 'local', completed: false, local: { driver } });
    void applyWindowTitle('local');
    desktopBridge()?.applyDesktopSetup?.({ mode: 'local' })?.catch(() => undefined);
    setStep(driver === 'mysql' ? 'local-mysql' : 'local-sqlite');
  };

  const chooseCloud = () => {
    setMode('cloud');
    setError('');
    setStatus('');
    save({ mode: 'cloud', completed: false });
    void applyWindowTitle('cloud');
    desktopBridge()?.applyDesktopSetup?.({ mode: 'cloud' })?.catch(() => undefined);
    setStep('cloud');
  };

  // ---- MySQL -----------------------------------------------------------------

  const editMysql = (setter: (value: string) => void) => (value: string) => {
    setter(value);
    resetMysql();
  };

  const testConnection = run(async () => {
    const bridge = mysqlTools();
    const problem = connectionProblem(host, port, user);
    if (problem) fail(problem);
    setStatus('Testing MySQL server connection…');
    const reply = await bridge.desktopDbTest(connection());
    if (!reply || !reply.ok) {
      resetMysql();
      fail(failureText(reply, 'Could not connect to MySQL.'));
    }
    const version = typeof reply.serverVersion === 'string' && reply.serverVersion ? reply.serverVersion : '';
    setServerVersion(version || 'unknown');
    setStatus(version ? `Connected (MySQL ${version}). Loading databases…` : 'Connected. Loading databases…');
    const list = await bridge.desktopDbList(connection());
    if (!list || !list.ok) {
      setDatabases([]);
      setStep('mysql-databases');
      fail(failureText(list, 'Connected, but could not list databases.'));
    }
    setDatabases(Array.isArray(list.databases) ? list.databases.map(String) : []);
    setSelected('');
    setInspection(null);
    setStatus('');
    setStep('mysql-databases');
  });

  const refreshList = run(async () => {
    const bridge = mysqlTools();
    const list = await bridge.desktopDbList(connection());
    if (!list || !list.ok) fail(failureText(list, 'Could not list databases.'));
    setDatabases(Array.isArray(list.databases) ? list.databases.map(String) : []);
  });

  const inspectDatabase = async (bridge: KydDesktopBridge, name: string, fallback: string) => {
    setStatus(`Inspecting database “${name}”…`);
    const reply = (await bridge.desktopDbInspect({ ...connection(), database: name })) as Inspection;
    if (!reply || !reply.ok) {
      setInspection(null);
      fail(failureText(reply, fallback));
    }
    setSelected(name);
    setInspection(reply);
    return reply;
  };

  const selectDatabase = (name: string) =>
    run(async () => {
      const bridge = mysqlTools();
      setInspection(null);
      await inspectDatabase(bridge, name, 'Could not inspect the database.');
      setStep('mysql-inspect');
    })();

  const createDatabase = run(async () => {
    const bridge = mysqlTools();
    const name = newName.trim();
    const problem = databaseNameProblem(name);
    if (problem) fail(problem);
    setStatus(`Creating database “${name}”…`);
    const reply = await bridge.desktopDbCreate({ ...connection(), database: name });
    if (!reply || !reply.ok) fail(failureText(reply, 'Could not create the database.'));
    if (reply.alreadyExisted === true) setStatus(`“${name}” already exists — inspecting before continuing…`);
    try {
      const list = await bridge.desktopDbList(connection());
      if (list && list.ok && Array.isArray(list.databases)) setDatabases(list.databases.map(String));
    } catch {
      // the list refresh is a courtesy
    }
    const inspected = (await bridge.desktopDbInspect({ ...connection(), database: name })) as Inspection;
    if (!inspected || !inspected.ok) {
      setInspection(null);
      fail(failureText(inspected, 'Database create/select succeeded but inspection failed.'));
    }
    setSelected(name);
    setInspection(inspected);
    setCreateOpen(false);
    setNewName('');
    setStep('mysql-inspect');
  });

  const continueFromMysqlInspect = () => {
    setError('');
    if (!selected || !inspection || !inspection.ok) return setError('Inspect a database before continuing.');
    const info = classificationInfo(inspection.classification, inspection.pendingMigrations);
    if (!info.usable) {
      return setError(info.known ? info.explanation : 'This database cannot be used with KYD. Choose another database.');
    }
    setStep('mysql-confirm');
  };

  const finishLocal = async (local: LocalSettings, suffix: string) => {
    save({ mode: 'local', local, completed: false });
    await applyWindowTitle('local');
    try {
      await startLocalApi(local, setStatus);
    } catch (failure) {
      fail(`${errorText(failure)}${suffix}`);
    }
    // Let the final "3/3 … ready" line reach the screen before the
    // application replaces the set-up card.
    await new Promise((resolve) => setTimeout(resolve, READY_PAUSE_MS));
    const record = save({ completed: true, dbConfigured: true });
    onComplete(record);
    setStep('done');
  };

  const confirmMysql = run(async () => {
    if (!selected || !inspection || !inspection.ok) fail('No database selected.');
    if (!classificationInfo(inspection!.classification).usable) {
      setStep('mysql-inspect');
      fail('This database classification does not allow startup.');
    }
    const problem = connectionProblem(host, port, user);
    if (problem) {
      setStep('local-mysql');
      fail(problem);
    }
    const local: MysqlSettings = {
      driver: 'mysql',
      host: host.trim(),
      port: Number(port),
      database: selected,
      user: user.trim(),
      password,
    };
    await finishLocal(local, ' Fix Node.js / MySQL, then try again.');
  });

  // ---- SQLite ---------------------------------------------------------------

  const inspectSqlite = async (path: string) => {
    const trimmed = path.trim();
    if (trimmed === '') fail('Choose or enter a SQLite database path.');
    setStatus('Inspecting SQLite database…');
    const bridge = desktopBridge();
    if (!bridge || typeof bridge.desktopSqliteInspect !== 'function') fail(SQLITE_TOOLS_MISSING);
    const reply = (await bridge!.desktopSqliteInspect({ sqlitePath: trimmed })) as Inspection;
    if (!reply || !reply.ok) {
      setSqliteInspection(null);
      fail(failureText(reply, 'Could not inspect the SQLite database.'));
    }
    if (typeof reply.sqlitePath === 'string' && reply.sqlitePath.trim() !== '') setSqlitePath(reply.sqlitePath.trim());
    setSqliteInspection(reply);
    setStep('sqlite-inspect');
  };

  const useDefaultPath = run(async () => {
    const bridge = desktopBridge();
    const path = bridge && typeof bridge.getDefaultSqlitePath === 'function' ? await bridge.getDefaultSqlitePath() : '';
    if (typeof path !== 'string' || path.trim() === '') fail('Could not resolve the default SQLite path.');
    setSqlitePath(path);
    setSqliteInspection(null);
    await inspectSqlite(path);
  });

  const pickFile = (which: 'open' | 'create') =>
    run(async () => {
      const bridge = desktopBridge();
      const picker = which === 'open' ? bridge?.pickSqliteDatabaseFile : bridge?.pickNewSqliteDatabaseFile;
      if (!bridge || typeof picker !== 'function') fail(PICKER_MISSING);
      const path = await picker!.call(bridge);
      if (path === null || path === undefined) return;
      setSqlitePath(path);
      setSqliteInspection(null);
      await inspectSqlite(path);
    })();

  const inspectTyped = run(async () => {
    await inspectSqlite(sqlitePath);
  });

  const continueFromSqliteInspect = () => {
    setError('');
    const field = sqlitePath.trim();
    if (field === '' || !sqliteInspection || !sqliteInspection.ok) {
      return setError('Inspect a SQLite database before continuing.');
    }
    const inspected = typeof sqliteInspection.sqlitePath === 'string' ? sqliteInspection.sqlitePath.trim() : field;
    if (inspected.toLowerCase() !== field.toLowerCase()) {
      setSqliteInspection(null);
      setStep('local-sqlite');
      return setError('The SQLite path changed. Inspect the selected file again.');
    }
    const info = classificationInfo(sqliteInspection.classification, sqliteInspection.pendingMigrations);
    if (!info.usable) {
      return setError(info.known ? info.explanation : 'This database cannot be used with KYD. Choose another file.');
    }
    setSqlitePath(inspected);
    setStep('sqlite-confirm');
  };

  const confirmSqlite = run(async () => {
    const inspected =
      sqliteInspection && typeof sqliteInspection.sqlitePath === 'string' ? sqliteInspection.sqlitePath.trim() : '';
    const path = inspected || sqlitePath.trim();
    if (!path || !sqliteInspection || !sqliteInspection.ok) fail('No SQLite database selected.');
    if (!classificationInfo(sqliteInspection!.classification).usable) {
      setStep('sqlite-inspect');
      fail('This database classification does not allow startup.');
    }
    await finishLocal({ driver: 'sqlite', sqlitePath: path }, ' Fix Node.js, then try again.');
  });

  // ---- cloud ------------------------------------------------------------------

  const continueCloud = run(async () => {
    const { url, problem } = checkCloudAddress(cloudUrl);
    if (problem) fail(problem);
    const record = save({ completed: true, mode: 'cloud', cloud: { apiBaseUrl: url } });
    await applyWindowTitle('cloud');
    const bridge = desktopBridge();
    if (bridge && typeof bridge.applyDesktopSetup === 'function') {
      const reply = await bridge.applyDesktopSetup({ mode: 'cloud', cloud: { apiBaseUrl: url } });
      if (!reply || !reply.ok) fail(reply?.message || 'Desktop shell rejected setup');
    }
    onComplete(record);
    setStep('done');
  });

  // ---- rendering -----------------------------------------------------------

  const submit = (action: () => void) => (event: FormEvent) => {
    event.preventDefault();
    if (!busy) action();
  };

  let body: ReactNode = null;
  switch (step) {
    case 'choose':
      body = (
        <div className="choice-list">
          <ChoiceButton title="MySQL" text="Store company data in MySQL on this PC or LAN. Best for multi-seat networks." onClick={() => chooseLocal('mysql')} disabled={busy} icon="server" />
          <ChoiceButton title="SQLite" text="Single-PC database file (default AppData or a path you choose)." onClick={() => chooseLocal('sqlite')} disabled={busy} icon="file" />
          <ChoiceButton title="Cloud / API" text="Connect to an KYD cloud server over HTTPS." onClick={chooseCloud} disabled={busy} icon="cloud" />
        </div>
      );
      break;
    case 'local-mysql':
      body = (
        <form className="setup-form" onSubmit={submit(testConnection)} aria-label="MySQL server">
          <fieldset className="fieldset" disabled={busy}>
            <legend className="fieldset-legend">MySQL server</legend>
            <div className="field-row">
              <Field label="Host" grow>
                <input className="input" value={host} onChange={(e) => editMysql(setHost)(e.target.value)} autoComplete="off" spellCheck={false} />
              </Field>
              <Field label="Port" narrow>
                <input className="input" type="number" inputMode="numeric" value={port} onChange={(e) => editMysql(setPort)(e.target.value)} />
              </Field>
            </div>
            <Field label="User">
              <input className="input" value={user} onChange={(e) => editMysql(setUser)(e.target.value)} autoComplete="off" spellCheck={false} />
            </Field>
            <Field label="Password">
              <input className="input" type="password" value={password} onChange={(e) => editMysql(setPassword)(e.target.value)} autoComplete="off" />
            </Field>
          </fieldset>
          {serverVersion ? <p className="setup-note">Last successful test: MySQL {serverVersion}</p> : null}
          <Actions>
            <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => setStep('choose')}>Back</button>
            <button type="submit" className="btn btn-primary" disabled={busy}>{busy ? 'Testing…' : 'Test connection'}</button>
          </Actions>
        </form>
      );
      break;
    case 'mysql-databases':
      body = (
        <div className="setup-section">
          <h2 className="section-title">Choose database</h2>
          <p className="setup-note">
            Server {host.trim()}:{port}
            {serverVersion ? ` · MySQL ${serverVersion}` : ''}
          </p>
          {databases.length > 0 ? (
            <div className="db-list">
              {databases.map((name) => (
                <button key={name} type="button" className={`db-item${selected === name ? ' is-selected' : ''}`} disabled={busy} onClick={() => void selectDatabase(name)}>
                  <span className="db-icon" aria-hidden="true" />
                  {name}
                </button>
              ))}
            </div>
          ) : (
            <p className="empty-note">No user databases found. Create one below.</p>
          )}
          <Actions>
            <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => setStep('local-mysql')}>Back</button>
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void refreshList()}>Refresh list</button>
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => setCreateOpen(true)}>Create new database</button>
          </Actions>
          {createOpen ? (
            <form className="setup-form create-form" onSubmit={submit(createDatabase)}>
              <Field label="New database name" hint="Letters, digits, and underscores only (max 64). If the name already exists, KYD will inspect it instead of assuming it is empty.">
                <input className="input" value={newName} placeholder="vantorbix_kyd" onChange={(e) => setNewName(e.target.value)} disabled={busy} autoComplete="off" spellCheck={false} />
              </Field>
              <Actions>
                <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => { setCreateOpen(false); setNewName(''); }}>Cancel</button>
                <button type="submit" className="btn btn-primary" disabled={busy}>{busy ? 'Working…' : 'Create & inspect'}</button>
              </Actions>
            </form>
          ) : null}
        </div>
      );
      break;
    case 'mysql-inspect':
      body = (
        <div className="setup-section">
          <h2 className="section-title">Database inspection</h2>
          <p className="setup-note">Database: <strong>{selected}</strong></p>
          <InspectionSummary inspection={inspection} />
          <Actions>
            <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => setStep('mysql-databases')}>Back</button>
            <button type="button" className="btn btn-primary" disabled={busy || !usable(inspection)} onClick={continueFromMysqlInspect}>Continue</button>
          </Actions>
          {inspection && !usable(inspection) ? (
            <p className="setup-note">Choose a different database to continue. KYD will not migrate blocked databases.</p>
          ) : null}
        </div>
      );
      break;
    case 'mysql-confirm':
      body = (
        <div className="setup-section">
          <h2 className="section-title">Confirm MySQL database</h2>
          <dl className="summary">
            <SummaryRow term="Host" value={`${host.trim()}:${port}`} />
            <SummaryRow term="Database" value={selected} />
            <SummaryRow term="User" value={user.trim()} />
            <SummaryRow term="Classification" value={classificationLabel(inspection)} />
            {count(inspection?.pendingMigrations) > 0 ? <SummaryRow term="Pending migrations" value={String(count(inspection?.pendingMigrations))} /> : null}
          </dl>
          <p className="setup-note">Continuing starts the Local API and applies any pending schema migrations. The password is not shown here.</p>
          <Actions>
            <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => setStep('mysql-inspect')}>Back</button>
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void confirmMysql()}>{busy ? 'Starting…' : 'Continue with this database'}</button>
          </Actions>
        </div>
      );
      break;
    case 'local-sqlite':
      body = (
        <div className="setup-section">
          <h2 className="section-title">Local SQLite</h2>
          <p className="setup-text">
            Create a new database file, use the default AppData location, or open an existing .sqlite / .db file. KYD inspects the path before starting — the file is created when you confirm (if it does not exist yet).
          </p>
          <div className="button-row">
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void useDefaultPath()}>{busy ? 'Working…' : 'Use default path'}</button>
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void pickFile('create')}>Create new file…</button>
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void pickFile('open')}>Open existing file…</button>
          </div>
          <form className="setup-form" onSubmit={submit(inspectTyped)}>
            <Field label="Database file path" hint="For a brand-new database, enter a full path ending in .sqlite (parent folder will be created) and click Inspect — or use Create new file…">
              <input className="input input-mono" value={sqlitePath} placeholder="C:\path\to\kyd.sqlite" disabled={busy} spellCheck={false} autoComplete="off"
                onChange={(e) => { setSqlitePath(e.target.value); setSqliteInspection(null); }} />
            </Field>
            <Actions>
              <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => setStep('choose')}>Back</button>
              <button type="submit" className="btn btn-primary" disabled={busy || sqlitePath.trim() === ''}>{busy ? 'Inspecting…' : 'Inspect'}</button>
            </Actions>
          </form>
        </div>
      );
      break;
    case 'sqlite-inspect':
      body = (
        <div className="setup-section">
          <h2 className="section-title">SQLite inspection</h2>
          <p className="setup-note">File: <span className="mono">{sqlitePath}</span></p>
          {sqliteInspection && sqliteInspection.fileExists === false ? (
            <p className="setup-note">This file does not exist yet. Continuing will create it when the Local API starts.</p>
          ) : null}
          <InspectionSummary inspection={sqliteInspection} />
          <Actions>
            <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => setStep('local-sqlite')}>Back</button>
            <button type="button" className="btn btn-primary" disabled={busy} onClick={continueFromSqliteInspect}>Continue</button>
          </Actions>
          {sqliteInspection && !usable(sqliteInspection) ? (
            <p className="setup-note">Choose a different SQLite file to continue. KYD will not migrate blocked databases.</p>
          ) : null}
        </div>
      );
      break;
    case 'sqlite-confirm':
      body = (
        <div className="setup-section">
          <h2 className="section-title">Confirm SQLite database</h2>
          <dl className="summary">
            <SummaryRow term="Database type" value="SQLite" />
            <SummaryRow term="Database file" value={sqlitePath} mono />
            <SummaryRow term="Status" value={classificationLabel(sqliteInspection)} />
            {count(sqliteInspection?.pendingMigrations) > 0 ? <SummaryRow term="Pending migrations" value={String(count(sqliteInspection?.pendingMigrations))} /> : null}
          </dl>
          <p className="setup-note">Continuing starts the Local API and applies any pending schema migrations to this exact file.</p>
          <Actions>
            <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => setStep('sqlite-inspect')}>Back</button>
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void confirmSqlite()}>{busy ? 'Starting…' : 'Continue with this database'}</button>
          </Actions>
        </div>
      );
      break;
    case 'cloud':
      body = (
        <form className="setup-form" onSubmit={submit(continueCloud)}>
          <fieldset className="fieldset" disabled={busy}>
            <legend className="fieldset-legend">Cloud API</legend>
            <Field label="API URL">
              <input className="input" value={cloudUrl} placeholder="https://api.example.com" onChange={(e) => setCloudUrl(e.target.value)} spellCheck={false} autoComplete="off" />
            </Field>
          </fieldset>
          <Actions>
            <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => setStep('choose')}>Back</button>
            <button type="submit" className="btn btn-primary" disabled={busy}>{busy ? 'Saving…' : 'Continue'}</button>
          </Actions>
        </form>
      );
      break;
    case 'done':
      body = null;
      break;
  }

  return (
    <SetupCard heading={windowTitleForMode(mode)} lede={LEDES[step]} step={step}>
      {body}
      {status ? <p className="status-line" aria-live="polite">{status}</p> : null}
      {error ? <p className="error-line" role="alert">{error}</p> : null}
    </SetupCard>
  );
}

function usable(inspection: Inspection | null): boolean {
  return Boolean(inspection && inspection.ok && classificationInfo(inspection.classification).usable);
}

function classificationLabel(inspection: Inspection | null): string {
  const code = inspection?.classification;
  const info = classificationInfo(code);
  if (info.known) return info.label;
  return typeof code === 'string' && code !== '' ? code : 'unknown';
}

function InspectionSummary({ inspection }: { inspection: Inspection | null }) {
  if (!inspection) return null;
  const info = classificationInfo(inspection.classification, inspection.pendingMigrations);
  if (!info.known) {
    return (
      <div className="verdict verdict-blocked">
        <p className="verdict-explanation">{info.explanation}</p>
        <p className="verdict-explanation">{UNEXPECTED_CLASSIFICATION}</p>
      </div>
    );
  }
  const code = inspection.classification;
  return (
    <div className={`verdict ${info.usable ? 'verdict-ok' : 'verdict-blocked'}`}>
      <p className="verdict-label">{info.label}</p>
      <p className="verdict-explanation">{info.explanation}</p>
      {code === 'KYD_PENDING_MIGRATIONS' ? (
        <p className="verdict-count">Pending: {count(inspection.pendingMigrations)} of {count(inspection.totalMigrations)} migrations</p>
      ) : null}
      {code === 'KYD_CURRENT' || code === 'KYD_PENDING_MIGRATIONS' ? (
        <p className="verdict-count">Applied {count(inspection.appliedMigrations)} / {count(inspection.totalMigrations)} known migrations</p>
      ) : null}
    </div>
  );
}

function Field({ label, hint, children, grow, narrow }: { label: string; hint?: string; children: ReactNode; grow?: boolean; narrow?: boolean }) {
  return (
    <label className={`field${grow ? ' field-grow' : ''}${narrow ? ' field-narrow' : ''}`}>
      <span className="field-label">{label}</span>
      {children}
      {hint ? <span className="field-hint">{hint}</span> : null}
    </label>
  );
}

function Actions({ children }: { children: ReactNode }) {
  return <div className="actions">{children}</div>;
}

function SummaryRow({ term, value, mono }: { term: string; value: string; mono?: boolean }) {
  return (
    <div className="summary-row">
      <dt>{term}</dt>
      <dd className={mono ? 'mono' : undefined}>{value}</dd>
    </div>
  );
}

function ChoiceButton({ title, text, onClick, disabled, icon }: { title: string; text: string; onClick: () => void; disabled: boolean; icon: 'server' | 'file' | 'cloud' }) {
  return (
    <button type="button" className="choice" onClick={onClick} disabled={disabled}>
      <span className={`choice-icon choice-icon-${icon}`} aria-hidden="true">
        <ChoiceIcon kind={icon} />
      </span>
      <span className="choice-text">
        <span className="choice-title">{title}</span>
        <span className="choice-desc">{text}</span>
      </span>
      <span className="choice-chevron" aria-hidden="true">›</span>
    </button>
  );
}

function ChoiceIcon({ kind }: { kind: 'server' | 'file' | 'cloud' }) {
  const common = { width: 22, height: 22, viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', strokeWidth: 1.7, strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };
  if (kind === 'server') {
    return (
      <svg {...common}>
        <ellipse cx="12" cy="5.5" rx="7.5" ry="2.8" />
        <path d="M4.5 5.5v6.5c0 1.5 3.4 2.8 7.5 2.8s7.5-1.3 7.5-2.8V5.5" />
        <path d="M4.5 12v6.5c0 1.5 3.4 2.8 7.5 2.8s7.5-1.3 7.5-2.8V12" />
      </svg>
    );
  }
  if (kind === 'file') {
    return (
      <svg {...common}>
        <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
        <path d="M14 3v5h5" />
        <path d="M9 13h6M9 17h4" />
      </svg>
    );
  }
  return (
    <svg {...common}>
      <path d="M7 18a4.5 4.5 0 0 1-.6-8.96A6 6 0 0 1 17.8 8.5 4.75 4.75 0 0 1 17.25 18z" />
    </svg>
  );
}
