-- The terminology table 词汇表 on PostgreSQL, for lindora-dictd (and lindora-translated)
-- started with --database postgresql://...  Run once by the database's owner:
--     psql "postgresql://admin@dbhost/lindora" -f data/postgresql-schema.sql
-- then give the services a login role of their own in the group below, e.g.
--     CREATE ROLE lindora_dictd LOGIN PASSWORD '...' IN ROLE lindora_terms_writer;
-- (its password in a service file or PGPASSFILE, never on a command line).
-- Every statement may run on a database that has the objects already.
--
-- The dictionary page reads the columns by position: 1 编号 .. 6 地域, keep this order.
-- 单词 compares without regard to ASCII letter case, as the SQLite column
-- (COLLATE NOCASE) does, in =, <>, IN and LIKE; LIKE has no escape character, as in
-- SQLite. Letters outside ASCII compare exactly, as in SQLite.

CREATE EXTENSION IF NOT EXISTS pg_trgm;

DO $$ BEGIN
    CREATE DOMAIN lindora_nocase AS text COLLATE "C";
EXCEPTION WHEN duplicate_object THEN NULL;
END $$;

CREATE OR REPLACE FUNCTION lindora_nocase_eq(lindora_nocase, lindora_nocase) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT lower($1::text COLLATE "C") = lower($2::text COLLATE "C") $$;
CREATE OR REPLACE FUNCTION lindora_nocase_eq(lindora_nocase, text) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT lower($1::text COLLATE "C") = lower($2 COLLATE "C") $$;
CREATE OR REPLACE FUNCTION lindora_nocase_eq(text, lindora_nocase) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT lower($1 COLLATE "C") = lower($2::text COLLATE "C") $$;
CREATE OR REPLACE FUNCTION lindora_nocase_ne(lindora_nocase, lindora_nocase) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT lower($1::text COLLATE "C") <> lower($2::text COLLATE "C") $$;
CREATE OR REPLACE FUNCTION lindora_nocase_ne(lindora_nocase, text) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT lower($1::text COLLATE "C") <> lower($2 COLLATE "C") $$;
CREATE OR REPLACE FUNCTION lindora_nocase_like(lindora_nocase, lindora_nocase) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT lower($1::text COLLATE "C") LIKE lower($2::text COLLATE "C") ESCAPE '' $$;
CREATE OR REPLACE FUNCTION lindora_nocase_not_like(lindora_nocase, lindora_nocase) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT lower($1::text COLLATE "C") NOT LIKE lower($2::text COLLATE "C") ESCAPE '' $$;

DO $$ BEGIN
    CREATE OPERATOR = (LEFTARG = lindora_nocase, RIGHTARG = lindora_nocase, FUNCTION = lindora_nocase_eq);
    CREATE OPERATOR = (LEFTARG = lindora_nocase, RIGHTARG = text, FUNCTION = lindora_nocase_eq);
    CREATE OPERATOR = (LEFTARG = text, RIGHTARG = lindora_nocase, FUNCTION = lindora_nocase_eq);
    CREATE OPERATOR <> (LEFTARG = lindora_nocase, RIGHTARG = lindora_nocase, FUNCTION = lindora_nocase_ne);
    CREATE OPERATOR <> (LEFTARG = lindora_nocase, RIGHTARG = text, FUNCTION = lindora_nocase_ne);
    CREATE OPERATOR ~~ (LEFTARG = lindora_nocase, RIGHTARG = lindora_nocase, FUNCTION = lindora_nocase_like);
    CREATE OPERATOR !~~ (LEFTARG = lindora_nocase, RIGHTARG = lindora_nocase, FUNCTION = lindora_nocase_not_like);
EXCEPTION WHEN duplicate_function THEN NULL;
END $$;

-- The characters of a word outside ASCII: the look-ups of one or two Chinese characters,
-- which a trigram cannot serve.
CREATE OR REPLACE FUNCTION lindora_wide_characters(text) RETURNS text[]
    LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT
    AS $$ SELECT coalesce(array_agg(DISTINCT c), '{}') FROM regexp_split_to_table($1, '') AS c WHERE ascii(c) > 127 $$;

CREATE SEQUENCE IF NOT EXISTS 词汇表_编号_seq;

CREATE TABLE IF NOT EXISTS 词汇表 (
    编号 bigint PRIMARY KEY,
    单词 lindora_nocase NOT NULL,
    词义 text,
    语种 text,
    类别 text,
    地域 text
);
ALTER SEQUENCE 词汇表_编号_seq OWNED BY 词汇表.编号;

CREATE INDEX IF NOT EXISTS 词汇表_单词 ON 词汇表 (lower(单词::text COLLATE "C"));
CREATE INDEX IF NOT EXISTS 词汇表_单词_trigram ON 词汇表 USING gin (lower(单词::text COLLATE "C") gin_trgm_ops);
CREATE INDEX IF NOT EXISTS 词汇表_单词_wide ON 词汇表 USING gin (lindora_wide_characters(单词));

-- 编号 as SQLite's AUTOINCREMENT gives it: a row without one gets one more than any
-- number given before, also after rows written with their own number. The function
-- runs with its owner's rights, so the services' role needs none on the sequence.
CREATE OR REPLACE FUNCTION lindora_number_term() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    sequence_name text := pg_get_serial_sequence(quote_ident(TG_TABLE_SCHEMA) || '.' || quote_ident(TG_TABLE_NAME), '编号');
BEGIN
    IF NEW.编号 IS NULL THEN
        NEW.编号 := nextval(sequence_name);
    ELSIF NEW.编号 > coalesce(pg_sequence_last_value(sequence_name::regclass), 0) THEN
        PERFORM setval(sequence_name, NEW.编号);
    END IF;
    RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS 词汇表_编号 ON 词汇表;
CREATE TRIGGER 词汇表_编号 BEFORE INSERT ON 词汇表 FOR EACH ROW EXECUTE FUNCTION lindora_number_term();

-- Term changes, for the translation servers that keep the terms in memory.
CREATE OR REPLACE FUNCTION lindora_terms_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify('lindora_terms', TG_TABLE_NAME);
    RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS 词汇表_changed ON 词汇表;
CREATE TRIGGER 词汇表_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON 词汇表
    FOR EACH STATEMENT EXECUTE FUNCTION lindora_terms_changed();

-- Each term's characters outside ASCII, a row per character and term. A look-up of one
-- Chinese character walks that character's rows in 编号 order and stops at the page's
-- limit, where the GIN index above would fetch and sort every term that holds the
-- character (tens of thousands for a common one). Kept in step by the triggers below,
-- which run with their owner's rights: the services' role only reads it.
CREATE TABLE IF NOT EXISTS 词汇表_chars (
    字 text NOT NULL,
    编号 bigint NOT NULL,
    PRIMARY KEY (字, 编号)
);

CREATE OR REPLACE FUNCTION lindora_index_term_characters() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
    IF TG_OP IN ('UPDATE', 'DELETE') THEN
        DELETE FROM 词汇表_chars WHERE 编号 = OLD.编号 AND 字 = ANY (lindora_wide_characters(OLD.单词));
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        INSERT INTO 词汇表_chars (字, 编号)
            SELECT c, NEW.编号 FROM unnest(lindora_wide_characters(NEW.单词)) AS c
            ON CONFLICT DO NOTHING;
    END IF;
    RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS 词汇表_chars_sync ON 词汇表;
CREATE TRIGGER 词汇表_chars_sync AFTER INSERT OR DELETE OR UPDATE OF 编号, 单词 ON 词汇表
    FOR EACH ROW EXECUTE FUNCTION lindora_index_term_characters();

CREATE OR REPLACE FUNCTION lindora_clear_term_characters() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
    TRUNCATE 词汇表_chars;
    RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS 词汇表_chars_clear ON 词汇表;
CREATE TRIGGER 词汇表_chars_clear AFTER TRUNCATE ON 词汇表
    FOR EACH STATEMENT EXECUTE FUNCTION lindora_clear_term_characters();

-- a database made by an earlier schema gets the rows of its terms once
DO $$ BEGIN
    IF NOT EXISTS (SELECT 1 FROM 词汇表_chars) THEN
        INSERT INTO 词汇表_chars (字, 编号)
            SELECT c, t.编号 FROM 词汇表 t, unnest(lindora_wide_characters(t.单词)) AS c
            ON CONFLICT DO NOTHING;
    END IF;
END $$;

-- The services' role: the rows of the table and nothing else (no schema changes, no
-- other table, no sequence, no function of its own).
DO $$ BEGIN
    CREATE ROLE lindora_terms_writer NOLOGIN;
EXCEPTION WHEN duplicate_object THEN NULL;
END $$;
REVOKE ALL ON 词汇表 FROM PUBLIC;
GRANT SELECT, INSERT, UPDATE, DELETE ON 词汇表 TO lindora_terms_writer;
REVOKE ALL ON 词汇表_chars FROM PUBLIC;
GRANT SELECT ON 词汇表_chars TO lindora_terms_writer;

-- The translation memory of lindora-translated started with --memory postgresql://...:
-- the same entries as its SQLite file, shared by every server that names the database.
-- An entry's key is its language, source and origin; the index holds the source's MD5,
-- so a segment of any length can be a key. Times are Unix seconds (UTC).
CREATE TABLE IF NOT EXISTS memory_entries (
    id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    language text NOT NULL,
    source text NOT NULL,
    target text NOT NULL,
    origin text NOT NULL CHECK (origin IN ('machine', 'reviewed')),
    created bigint NOT NULL,
    changed bigint NOT NULL,
    last_used bigint,
    use_count bigint NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS memory_entries_key ON memory_entries (language, md5(source), origin);

-- The translation servers' roles: the terms, read only (the glossary follows them), and
-- the memory's rows, read, added and updated; no deletes, no schema changes. Give a
-- server's login role both, e.g.
--     CREATE ROLE lindora_translated LOGIN PASSWORD '...' IN ROLE lindora_terms_reader, lindora_memory_writer;
DO $$ BEGIN
    CREATE ROLE lindora_terms_reader NOLOGIN;
EXCEPTION WHEN duplicate_object THEN NULL;
END $$;
GRANT SELECT ON 词汇表 TO lindora_terms_reader;
DO $$ BEGIN
    CREATE ROLE lindora_memory_writer NOLOGIN;
EXCEPTION WHEN duplicate_object THEN NULL;
END $$;
REVOKE ALL ON memory_entries FROM PUBLIC;
GRANT SELECT, INSERT, UPDATE ON memory_entries TO lindora_memory_writer;
GRANT USAGE ON SEQUENCE memory_entries_id_seq TO lindora_memory_writer;
