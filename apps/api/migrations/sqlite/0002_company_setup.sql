-- What a new company needs besides its core row: its feature switches and
-- tax defaults, a small starting chart (account groups and ledgers) and the
-- tax types of its regime. The chart tables hold only what company creation
-- seeds; the full chart of accounts extends them.

CREATE TABLE company_options (
  company_id INTEGER PRIMARY KEY REFERENCES companies(id),
  bom_enabled INTEGER NOT NULL DEFAULT 0,
  boq_enabled INTEGER NOT NULL DEFAULT 0,
  customer_subscriptions_enabled INTEGER NOT NULL DEFAULT 0,
  vendor_subscriptions_enabled INTEGER NOT NULL DEFAULT 0,
  negative_cash_mode TEXT NOT NULL DEFAULT 'warn',
  credit_limit_mode TEXT NOT NULL DEFAULT 'warn',
  bill_wise_enabled INTEGER NOT NULL DEFAULT 1,
  interest_enabled INTEGER NOT NULL DEFAULT 0,
  default_gst_rate INTEGER NOT NULL DEFAULT 180000,   -- ten-thousandths of a percent
  tax_calc_method TEXT NOT NULL DEFAULT 'exclusive',
  gst_rounding TEXT NOT NULL DEFAULT 'nearest',
  gst_registration_type TEXT NOT NULL DEFAULT 'regular',
  hsn_mandatory INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE account_groups (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  parent_id INTEGER REFERENCES account_groups(id),
  name TEXT NOT NULL,
  nature TEXT NOT NULL CHECK (nature IN ('asset', 'liability', 'income', 'expense')),
  is_system INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX account_groups_company_name ON account_groups (company_id, name);

CREATE TABLE ledgers (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  group_id INTEGER NOT NULL REFERENCES account_groups(id),
  name TEXT NOT NULL,
  code TEXT,                           -- system ledgers: cash, sales, purchase, pl, tax ledger codes
  is_system INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX ledgers_company_name ON ledgers (company_id, name);

CREATE TABLE tax_types (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  regime TEXT NOT NULL,                -- in_gst, ae_vat, sa_vat
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  rate INTEGER NOT NULL,               -- ten-thousandths of a percent
  kind TEXT NOT NULL CHECK (kind IN ('standard', 'zero', 'exempt')),
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX tax_types_company_code ON tax_types (company_id, code);
