-- Core tables (MySQL and MariaDB dialect of migrations-sqlite/0001_core.sql):
-- tenants, users and their sign-in sessions, companies with branches and
-- financial years, the permission catalogue, roles and memberships,
-- settings, uploads and the audit trail.
--
-- Same conventions as the SQLite files: integer ids; money as BIGINT
-- hundredths, quantities, rates and percentages as BIGINT ten-thousandths;
-- dates as 'YYYY-MM-DD' text, moments as ISO-8601 UTC text written by the
-- server; flags as 0/1; lower-case statuses. Binary collation keeps text
-- comparison the same as SQLite's. DDL commits on its own in MySQL, so every
-- statement can be run again (IF NOT EXISTS, indexes declared inline).

CREATE TABLE IF NOT EXISTS tenants (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(200) NOT NULL,
  created_at VARCHAR(32) NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS users (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  tenant_id BIGINT NULL,
  tenant_role VARCHAR(16) NULL,
  email VARCHAR(255) NOT NULL,
  username VARCHAR(80) NULL,
  username_key VARCHAR(80) NULL,
  name VARCHAR(100) NOT NULL,
  password_hash VARCHAR(255) NULL,
  is_system_admin TINYINT NOT NULL DEFAULT 0,
  must_change_password TINYINT NOT NULL DEFAULT 0,
  is_active TINYINT NOT NULL DEFAULT 1,
  email_verified TINYINT NOT NULL DEFAULT 0,
  avatar_path VARCHAR(255) NULL,
  last_company_id BIGINT NULL,
  last_location_id BIGINT NULL,
  remember_last_context TINYINT NOT NULL DEFAULT 1,
  created_at VARCHAR(32) NOT NULL,
  updated_at VARCHAR(32) NOT NULL,
  last_login_at VARCHAR(32) NULL,
  UNIQUE KEY users_email (email),
  UNIQUE KEY users_username_key (username_key),
  CONSTRAINT users_tenant_fk FOREIGN KEY (tenant_id) REFERENCES tenants(id),
  CONSTRAINT users_tenant_role_chk CHECK (tenant_role IN ('owner', 'admin', 'member'))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS auth_sessions (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  user_id BIGINT NOT NULL,
  access_hash CHAR(64) NOT NULL,
  access_expires_at VARCHAR(32) NOT NULL,
  refresh_hash CHAR(64) NOT NULL,
  refresh_expires_at VARCHAR(32) NOT NULL,
  prev_refresh_hash CHAR(64) NULL,
  prev_valid_until VARCHAR(32) NULL,
  user_agent VARCHAR(500) NULL,
  created_at VARCHAR(32) NOT NULL,
  last_used_at VARCHAR(32) NULL,
  revoked_at VARCHAR(32) NULL,
  UNIQUE KEY auth_sessions_access (access_hash),
  UNIQUE KEY auth_sessions_refresh (refresh_hash),
  KEY auth_sessions_prev_refresh (prev_refresh_hash),
  KEY auth_sessions_user (user_id),
  CONSTRAINT auth_sessions_user_fk FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS auth_tokens (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  user_id BIGINT NOT NULL,
  purpose VARCHAR(16) NOT NULL,
  token_hash CHAR(64) NOT NULL,
  expires_at VARCHAR(32) NOT NULL,
  used_at VARCHAR(32) NULL,
  created_at VARCHAR(32) NOT NULL,
  UNIQUE KEY auth_tokens_hash (token_hash),
  CONSTRAINT auth_tokens_user_fk FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
  CONSTRAINT auth_tokens_purpose_chk CHECK (purpose IN ('reset', 'verify'))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS companies (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  tenant_id BIGINT NULL,
  name VARCHAR(40) NOT NULL,
  short_name VARCHAR(20) NOT NULL,
  legal_name VARCHAR(200) NULL,
  trade_name VARCHAR(200) NULL,
  country CHAR(2) NOT NULL,
  currency VARCHAR(8) NOT NULL,
  currency_symbol VARCHAR(8) NULL,
  locale VARCHAR(16) NULL,
  date_format VARCHAR(16) NULL,
  currency_format VARCHAR(16) NULL,
  tax_system_code VARCHAR(32) NULL,
  tax_regime VARCHAR(16) NULL,
  gst_enabled TINYINT NOT NULL DEFAULT 0,
  vat_enabled TINYINT NOT NULL DEFAULT 0,
  gstin VARCHAR(20) NULL,
  vat_number VARCHAR(40) NULL,
  tin VARCHAR(40) NULL,
  pan VARCHAR(10) NULL,
  state VARCHAR(100) NULL,
  state_code VARCHAR(2) NULL,
  place_of_business VARCHAR(500) NULL,
  address VARCHAR(500) NULL,
  phone VARCHAR(40) NULL,
  email VARCHAR(120) NULL,
  logo_path VARCHAR(255) NULL,
  stamp_path VARCHAR(255) NULL,
  signature_path VARCHAR(255) NULL,
  authorized_signatory_name VARCHAR(120) NULL,
  authorized_signatory_title VARCHAR(80) NULL,
  fy_start VARCHAR(10) NULL,
  books_from VARCHAR(10) NULL,
  lock_date VARCHAR(10) NULL,
  fy_date_mismatch_mode VARCHAR(16) NOT NULL DEFAULT 'reject',
  created_by BIGINT NULL,
  created_at VARCHAR(32) NOT NULL,
  updated_at VARCHAR(32) NOT NULL,
  deleted_at VARCHAR(32) NULL,
  deleted_by BIGINT NULL,
  KEY companies_tenant (tenant_id),
  CONSTRAINT companies_tenant_fk FOREIGN KEY (tenant_id) REFERENCES tenants(id),
  CONSTRAINT companies_created_by_fk FOREIGN KEY (created_by) REFERENCES users(id),
  CONSTRAINT companies_deleted_by_fk FOREIGN KEY (deleted_by) REFERENCES users(id),
  CONSTRAINT companies_country_chk CHECK (country IN ('IN', 'AE', 'SA'))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS locations (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  company_id BIGINT NOT NULL,
  code VARCHAR(20) NOT NULL,
  name VARCHAR(120) NOT NULL,
  address VARCHAR(500) NULL,
  state VARCHAR(100) NULL,
  state_code VARCHAR(2) NULL,
  gstin VARCHAR(20) NULL,
  phone VARCHAR(40) NULL,
  email VARCHAR(120) NULL,
  warehouse_name VARCHAR(120) NULL,
  is_default TINYINT NOT NULL DEFAULT 0,
  status VARCHAR(16) NOT NULL DEFAULT 'active',
  created_at VARCHAR(32) NOT NULL,
  updated_at VARCHAR(32) NOT NULL,
  UNIQUE KEY locations_company_code (company_id, code),
  CONSTRAINT locations_company_fk FOREIGN KEY (company_id) REFERENCES companies(id),
  CONSTRAINT locations_status_chk CHECK (status IN ('active', 'inactive'))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS financial_years (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  company_id BIGINT NOT NULL,
  name VARCHAR(40) NOT NULL,
  start_date VARCHAR(10) NOT NULL,
  end_date VARCHAR(10) NOT NULL,
  status VARCHAR(16) NOT NULL DEFAULT 'open',
  prev_status VARCHAR(16) NULL,
  is_company_default TINYINT NOT NULL DEFAULT 0,
  lock_reason VARCHAR(500) NULL,
  locked_by BIGINT NULL,
  locked_at VARCHAR(32) NULL,
  unlock_reason VARCHAR(500) NULL,
  closed_by BIGINT NULL,
  closed_at VARCHAR(32) NULL,
  created_at VARCHAR(32) NOT NULL,
  updated_at VARCHAR(32) NOT NULL,
  UNIQUE KEY financial_years_company_start (company_id, start_date),
  CONSTRAINT financial_years_company_fk FOREIGN KEY (company_id) REFERENCES companies(id),
  CONSTRAINT financial_years_locked_by_fk FOREIGN KEY (locked_by) REFERENCES users(id),
  CONSTRAINT financial_years_closed_by_fk FOREIGN KEY (closed_by) REFERENCES users(id),
  CONSTRAINT financial_years_status_chk CHECK (status IN ('open', 'closed', 'locked')),
  CONSTRAINT financial_years_dates_chk CHECK (end_date >= start_date)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS user_fy_current (
  user_id BIGINT NOT NULL,
  company_id BIGINT NOT NULL,
  fy_id BIGINT NOT NULL,
  PRIMARY KEY (user_id, company_id),
  CONSTRAINT user_fy_current_user_fk FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
  CONSTRAINT user_fy_current_company_fk FOREIGN KEY (company_id) REFERENCES companies(id),
  CONSTRAINT user_fy_current_fy_fk FOREIGN KEY (fy_id) REFERENCES financial_years(id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS permissions (
  perm_key VARCHAR(100) NOT NULL PRIMARY KEY,
  group_name VARCHAR(100) NOT NULL,
  product VARCHAR(32) NOT NULL DEFAULT 'platform',
  label VARCHAR(200) NOT NULL,
  sort_order INT NOT NULL DEFAULT 0
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS roles (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  company_id BIGINT NOT NULL,
  code VARCHAR(40) NULL,
  name VARCHAR(100) NOT NULL,
  description VARCHAR(500) NULL,
  is_system TINYINT NOT NULL DEFAULT 0,
  is_active TINYINT NOT NULL DEFAULT 1,
  created_at VARCHAR(32) NOT NULL,
  updated_at VARCHAR(32) NOT NULL,
  UNIQUE KEY roles_company_code (company_id, code),
  UNIQUE KEY roles_company_name (company_id, name),
  CONSTRAINT roles_company_fk FOREIGN KEY (company_id) REFERENCES companies(id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS role_permissions (
  role_id BIGINT NOT NULL,
  perm_key VARCHAR(100) NOT NULL,
  PRIMARY KEY (role_id, perm_key),
  CONSTRAINT role_permissions_role_fk FOREIGN KEY (role_id) REFERENCES roles(id) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS memberships (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  user_id BIGINT NOT NULL,
  company_id BIGINT NOT NULL,
  role VARCHAR(16) NOT NULL DEFAULT 'user',
  dashboard VARCHAR(32) NOT NULL DEFAULT 'accounting',
  is_active TINYINT NOT NULL DEFAULT 1,
  created_at VARCHAR(32) NOT NULL,
  updated_at VARCHAR(32) NOT NULL,
  UNIQUE KEY memberships_user_company (user_id, company_id),
  KEY memberships_company (company_id),
  CONSTRAINT memberships_user_fk FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
  CONSTRAINT memberships_company_fk FOREIGN KEY (company_id) REFERENCES companies(id),
  CONSTRAINT memberships_role_chk CHECK (role IN ('admin', 'user'))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS user_roles (
  user_id BIGINT NOT NULL,
  company_id BIGINT NOT NULL,
  role_id BIGINT NOT NULL,
  PRIMARY KEY (user_id, company_id, role_id),
  CONSTRAINT user_roles_user_fk FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
  CONSTRAINT user_roles_company_fk FOREIGN KEY (company_id) REFERENCES companies(id),
  CONSTRAINT user_roles_role_fk FOREIGN KEY (role_id) REFERENCES roles(id) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS user_locations (
  user_id BIGINT NOT NULL,
  location_id BIGINT NOT NULL,
  PRIMARY KEY (user_id, location_id),
  CONSTRAINT user_locations_user_fk FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
  CONSTRAINT user_locations_location_fk FOREIGN KEY (location_id) REFERENCES locations(id) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS settings (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  company_id BIGINT NOT NULL DEFAULT 0,
  setting_key VARCHAR(100) NOT NULL,
  value_json MEDIUMTEXT NOT NULL,
  updated_by BIGINT NULL,
  updated_at VARCHAR(32) NOT NULL,
  UNIQUE KEY settings_company_key (company_id, setting_key)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS uploads (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  path VARCHAR(255) NOT NULL,
  owner_kind VARCHAR(32) NOT NULL,
  owner_id BIGINT NULL,
  company_id BIGINT NULL,
  mime VARCHAR(64) NOT NULL,
  bytes BIGINT NOT NULL,
  created_by BIGINT NULL,
  created_at VARCHAR(32) NOT NULL,
  UNIQUE KEY uploads_path (path)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS audit_events (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  company_id BIGINT NULL,
  location_id BIGINT NULL,
  created_at VARCHAR(32) NOT NULL,
  actor_user_id BIGINT NULL,
  actor_name VARCHAR(100) NULL,
  actor_email VARCHAR(255) NULL,
  action VARCHAR(40) NOT NULL,
  entity_type VARCHAR(40) NOT NULL,
  entity_id BIGINT NULL,
  entity_label VARCHAR(255) NULL,
  summary VARCHAR(1000) NULL,
  before_json MEDIUMTEXT NULL,
  after_json MEDIUMTEXT NULL,
  meta_json MEDIUMTEXT NULL,
  is_backdated TINYINT NOT NULL DEFAULT 0,
  KEY audit_events_company_time (company_id, created_at),
  KEY audit_events_entity (entity_type, entity_id),
  KEY audit_events_action (action)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
