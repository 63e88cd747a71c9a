-- The terminology table 词汇表 that lindora-dictd serves and lindora-translated reads.
-- The dictionary page reads its columns by position: 1 编号 .. 6 地域, keep this order.
-- 单词 is compared and indexed without regard to ASCII case. Every statement may run on
-- a database that already has the table.
-- Read by data/build-terms.mjs, and compiled into the service and the tests at build
-- time (src/dictionary/TermsSchema.h.in).
CREATE TABLE IF NOT EXISTS 词汇表 (
    编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    单词 TEXT NOT NULL COLLATE NOCASE,
    词义 TEXT,
    语种 TEXT,
    类别 TEXT,
    地域 TEXT
);
CREATE INDEX IF NOT EXISTS 词汇表_单词 ON 词汇表(单词);
