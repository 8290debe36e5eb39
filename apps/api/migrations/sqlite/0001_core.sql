-- Core tables: tenants, users and their sign-in sessions, companies with
-- branches and financial years, the permission catalogue, roles and
-- memberships, settings, uploads and the audit trail.
--
-- Conventions (shared with the MySQL files): ids are integers; money is
-- integer hundredths, quantities, rates and percentages integer
-- ten-thousandths; dates are 'YYYY-MM-DD' text, moments ISO-8601 UTC text
-- written by the server; flags are 0/1 integers; statuses are lower-case words.

CREATE TABLE tenants (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL
);

CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  tenant_id INTEGER REFERENCES tenants(id),
  tenant_role TEXT CHECK (tenant_role IN ('owner', 'admin', 'member')),
  email TEXT NOT NULL,                 -- stored lower-case
  username TEXT,                       -- as typed
  username_key TEXT,                   -- lower-case copy for uniqueness
  name TEXT NOT NULL,
  password_hash TEXT,
  is_system_admin INTEGER NOT NULL DEFAULT 0,
  must_change_password INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  email_verified INTEGER NOT NULL DEFAULT 0,
  avatar_path TEXT,
  last_company_id INTEGER,
  last_location_id INTEGER,
  remember_last_context INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_login_at TEXT
);
CREATE UNIQUE INDEX users_email ON users (email);
CREATE UNIQUE INDEX users_username_key ON users (username_key);

CREATE TABLE auth_sessions (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  access_hash TEXT NOT NULL,
  access_expires_at TEXT NOT NULL,
  refresh_hash TEXT NOT NULL,
  refresh_expires_at TEXT NOT NULL,
  prev_refresh_hash TEXT,
  prev_valid_until TEXT,
  user_agent TEXT,
  created_at TEXT NOT NULL,
  last_used_at TEXT,
  revoked_at TEXT
);
CREATE UNIQUE INDEX auth_sessions_access ON auth_sessions (access_hash);
CREATE UNIQUE INDEX auth_sessions_refresh ON auth_sessions (refresh_hash);
CREATE INDEX auth_sessions_prev_refresh ON auth_sessions (prev_refresh_hash);
CREATE INDEX auth_sessions_user ON auth_sessions (user_id);

CREATE TABLE auth_tokens (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  purpose TEXT NOT NULL CHECK (purpose IN ('reset', 'verify')),
  token_hash TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_at TEXT,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX auth_tokens_hash ON auth_tokens (token_hash);

CREATE TABLE companies (
  id INTEGER PRIMARY KEY,
  tenant_id INTEGER REFERENCES tenants(id),
  name TEXT NOT NULL,
  short_name TEXT NOT NULL,
  legal_name TEXT,
  trade_name TEXT,
  country TEXT NOT NULL CHECK (country IN ('IN', 'AE', 'SA')),
  currency TEXT NOT NULL,
  currency_symbol TEXT,
  locale TEXT,
  date_format TEXT,
  currency_format TEXT,
  tax_system_code TEXT,
  tax_regime TEXT,
  gst_enabled INTEGER NOT NULL DEFAULT 0,
  vat_enabled INTEGER NOT NULL DEFAULT 0,
  gstin TEXT,
  vat_number TEXT,
  tin TEXT,
  pan TEXT,
  state TEXT,
  state_code TEXT,
  place_of_business TEXT,
  address TEXT,
  phone TEXT,
  email TEXT,
  logo_path TEXT,
  stamp_path TEXT,
  signature_path TEXT,
  authorized_signatory_name TEXT,
  authorized_signatory_title TEXT,
  fy_start TEXT,
  books_from TEXT,
  lock_date TEXT,
  fy_date_mismatch_mode TEXT NOT NULL DEFAULT 'reject',
  created_by INTEGER REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  deleted_by INTEGER REFERENCES users(id)
);
CREATE INDEX companies_tenant ON companies (tenant_id);

-- Branches of a company.
CREATE TABLE locations (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  address TEXT,
  state TEXT,
  state_code TEXT,
  gstin TEXT,
  phone TEXT,
  email TEXT,
  warehouse_name TEXT,
  is_default INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX locations_company_code ON locations (company_id, code);

CREATE TABLE financial_years (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'closed', 'locked')),
  prev_status TEXT,
  is_company_default INTEGER NOT NULL DEFAULT 0,
  lock_reason TEXT,
  locked_by INTEGER REFERENCES users(id),
  locked_at TEXT,
  unlock_reason TEXT,
  closed_by INTEGER REFERENCES users(id),
  closed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  CHECK (end_date >= start_date)
);
CREATE UNIQUE INDEX financial_years_company_start ON financial_years (company_id, start_date);

CREATE TABLE user_fy_current (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  fy_id INTEGER NOT NULL REFERENCES financial_years(id),
  PRIMARY KEY (user_id, company_id)
);

-- The permission catalogue: dotted lower-case keys.
CREATE TABLE permissions (
  perm_key TEXT PRIMARY KEY,
  group_name TEXT NOT NULL,
  product TEXT NOT NULL DEFAULT 'platform',
  label TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE roles (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  code TEXT,                           -- system roles only
  name TEXT NOT NULL,
  description TEXT,
  is_system INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX roles_company_code ON roles (company_id, code);
CREATE UNIQUE INDEX roles_company_name ON roles (company_id, name);

CREATE TABLE role_permissions (
  role_id INTEGER NOT NULL REFERENCES roles(id) ON DELETE CASCADE,
  perm_key TEXT NOT NULL,
  PRIMARY KEY (role_id, perm_key)
);

CREATE TABLE memberships (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  role TEXT NOT NULL DEFAULT 'user' CHECK (role IN ('admin', 'user')),
  dashboard TEXT NOT NULL DEFAULT 'accounting',
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX memberships_user_company ON memberships (user_id, company_id);
CREATE INDEX memberships_company ON memberships (company_id);

CREATE TABLE user_roles (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  role_id INTEGER NOT NULL REFERENCES roles(id) ON DELETE CASCADE,
  PRIMARY KEY (user_id, company_id, role_id)
);

-- Branches a user may use; none listed means every branch of the company.
CREATE TABLE user_locations (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  location_id INTEGER NOT NULL REFERENCES locations(id) ON DELETE CASCADE,
  PRIMARY KEY (user_id, location_id)
);

-- Settings as JSON values; company_id 0 holds installation-wide settings.
CREATE TABLE settings (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL DEFAULT 0,
  setting_key TEXT NOT NULL,
  value_json TEXT NOT NULL,
  updated_by INTEGER,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX settings_company_key ON settings (company_id, setting_key);

-- Files kept under the uploads folder.
CREATE TABLE uploads (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL,
  owner_kind TEXT NOT NULL,
  owner_id INTEGER,
  company_id INTEGER,
  mime TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  created_by INTEGER,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX uploads_path ON uploads (path);

-- Append-only trail of every create, alter, cancel and delete.
CREATE TABLE audit_events (
  id INTEGER PRIMARY KEY,
  company_id INTEGER,
  location_id INTEGER,
  created_at TEXT NOT NULL,
  actor_user_id INTEGER,
  actor_name TEXT,
  actor_email TEXT,
  action TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id INTEGER,
  entity_label TEXT,
  summary TEXT,
  before_json TEXT,
  after_json TEXT,
  meta_json TEXT,
  is_backdated INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX audit_events_company_time ON audit_events (company_id, created_at);
CREATE INDEX audit_events_entity ON audit_events (entity_type, entity_id);
CREATE INDEX audit_events_action ON audit_events (action);
