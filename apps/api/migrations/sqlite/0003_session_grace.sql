-- The pair of tokens a refresh handed out, sealed with a key only the holder
-- of the replaced refresh token can derive, so that a second refresh with
-- that token inside the grace window receives the same pair.
CREATE TABLE auth_session_grace (
  session_id INTEGER PRIMARY KEY REFERENCES auth_sessions(id) ON DELETE CASCADE,
  sealed_pair TEXT NOT NULL
);
