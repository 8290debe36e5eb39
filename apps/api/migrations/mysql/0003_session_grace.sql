-- MySQL and MariaDB dialect of migrations-sqlite/0003_session_grace.sql. The
-- statement can be run again.
CREATE TABLE IF NOT EXISTS auth_session_grace (
  session_id BIGINT NOT NULL PRIMARY KEY,
  sealed_pair VARCHAR(400) NOT NULL,
  CONSTRAINT auth_session_grace_session_fk FOREIGN KEY (session_id) REFERENCES auth_sessions(id) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
