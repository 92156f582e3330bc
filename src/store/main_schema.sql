-- MainDatabase: every start address ever used for a whole-site task. The
-- table is never trimmed; the recent list limits itself when it reads.
CREATE TABLE Last20 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    A_Url TEXT -- start address as stored for the task; may be empty
);
CREATE INDEX "id" ON Last20 (id);
