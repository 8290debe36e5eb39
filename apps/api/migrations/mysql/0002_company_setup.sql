-- MySQL and MariaDB dialect of migrations-sqlite/0002_company_setup.sql: a
-- company's feature switches and tax defaults, a small starting chart and
-- the tax types of its regime. Every statement can be run again.

CREATE TABLE IF NOT EXISTS company_options (
  company_id BIGINT NOT NULL PRIMARY KEY,
  bom_enabled TINYINT NOT NULL DEFAULT 0,
  boq_enabled TINYINT NOT NULL DEFAULT 0,
  customer_subscriptions_enabled TINYINT NOT NULL DEFAULT 0,
  vendor_subscriptions_enabled TINYINT NOT NULL DEFAULT 0,
  negative_cash_mode VARCHAR(16) NOT NULL DEFAULT 'warn',
  credit_limit_mode VARCHAR(16) NOT NULL DEFAULT 'warn',
  bill_wise_enabled TINYINT NOT NULL DEFAULT 1,
  interest_enabled TINYINT NOT NULL DEFAULT 0,
  default_gst_rate BIGINT NOT NULL DEFAULT 180000,
  tax_calc_method VARCHAR(16) NOT NULL DEFAULT 'exclusive',
  gst_rounding VARCHAR(16) NOT NULL DEFAULT 'nearest',
  gst_registration_type VARCHAR(32) NOT NULL DEFAULT 'regular',
  hsn_mandatory TINYINT NOT NULL DEFAULT 1,
  CONSTRAINT company_options_company_fk FOREIGN KEY (company_id) REFERENCES companies(id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS account_groups (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  company_id BIGINT NOT NULL,
  parent_id BIGINT NULL,
  name VARCHAR(120) NOT NULL,
  nature VARCHAR(16) NOT NULL,
  is_system TINYINT NOT NULL DEFAULT 0,
  created_at VARCHAR(32) NOT NULL,
  UNIQUE KEY account_groups_company_name (company_id, name),
  CONSTRAINT account_groups_company_fk FOREIGN KEY (company_id) REFERENCES companies(id),
  CONSTRAINT account_groups_parent_fk FOREIGN KEY (parent_id) REFERENCES account_groups(id),
  CONSTRAINT account_groups_nature_chk CHECK (nature IN ('asset', 'liability', 'income', 'expense'))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS ledgers (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  company_id BIGINT NOT NULL,
  group_id BIGINT NOT NULL,
  name VARCHAR(200) NOT NULL,
  code VARCHAR(40) NULL,
  is_system TINYINT NOT NULL DEFAULT 0,
  created_at VARCHAR(32) NOT NULL,
  UNIQUE KEY ledgers_company_name (company_id, name),
  CONSTRAINT ledgers_company_fk FOREIGN KEY (company_id) REFERENCES companies(id),
  CONSTRAINT ledgers_group_fk FOREIGN KEY (group_id) REFERENCES account_groups(id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS tax_types (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  company_id BIGINT NOT NULL,
  regime VARCHAR(16) NOT NULL,
  code VARCHAR(32) NOT NULL,
  name VARCHAR(100) NOT NULL,
  rate BIGINT NOT NULL,
  kind VARCHAR(16) NOT NULL,
  is_active TINYINT NOT NULL DEFAULT 1,
  created_at VARCHAR(32) NOT NULL,
  UNIQUE KEY tax_types_company_code (company_id, code),
  CONSTRAINT tax_types_company_fk FOREIGN KEY (company_id) REFERENCES companies(id),
  CONSTRAINT tax_types_kind_chk CHECK (kind IN ('standard', 'zero', 'exempt'))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
