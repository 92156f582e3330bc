-- TaskDatabase: the page queue of one site's walk.
CREATE TABLE DownLoadSetting (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    A_url TEXT, -- 网址
    A_is_downloaded INTEGER NOT NULL DEFAULT 0 -- 0未下载过,1已下载过
);
CREATE UNIQUE INDEX "A_url" ON DownLoadSetting (A_url);
CREATE INDEX "id" ON DownLoadSetting (id);
-- The walk asks for the first pending page every cycle; without this the
-- scan would step over every analysed row at the front of the queue.
CREATE INDEX "pending" ON DownLoadSetting (id) WHERE A_is_downloaded = 0;
