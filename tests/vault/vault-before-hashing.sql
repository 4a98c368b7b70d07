PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE accounts (
  UserID       INTEGER PRIMARY KEY AUTOINCREMENT,
  LoginEmail   TEXT NOT NULL UNIQUE COLLATE NOCASE,
  LoginPWD     TEXT NOT NULL,
  Company      TEXT NOT NULL DEFAULT '',
  Title        TEXT NOT NULL DEFAULT '',
  FirstName    TEXT NOT NULL DEFAULT '',
  LastName     TEXT NOT NULL DEFAULT '',
  Mobile       TEXT NOT NULL DEFAULT '',
  Phone        TEXT NOT NULL DEFAULT '',
  AddressLine1 TEXT NOT NULL DEFAULT '',
  AddressLine2 TEXT NOT NULL DEFAULT '',
  City         TEXT NOT NULL DEFAULT '',
  County       TEXT NOT NULL DEFAULT '',
  PostCode     TEXT NOT NULL DEFAULT '',
  Country      TEXT NOT NULL DEFAULT '',
  UserTypeID   INTEGER NOT NULL DEFAULT 0,
  Verified     INTEGER NOT NULL DEFAULT 0,
  Active       INTEGER NOT NULL DEFAULT 1,
  VCode        TEXT NOT NULL,
  ResetCode    TEXT,
  ResetTries   INTEGER NOT NULL DEFAULT 0
);
INSERT INTO accounts VALUES(1,'ann.lee@example.com','cjxpiducfbscjcnfkduboitcneptpipecjxkvpipidqcjxcvcnknpepicnducfpepmcntkncncfkfdidyxducfhucnxdudutjcx','','','Ann','Old','','','','','','','','',1,1,1,'063101',NULL,0);
INSERT INTO accounts VALUES(2,'Bob.Ng@Example.com','cncjxcjcjixdicjedducfjgcjxbscjxbocjxjcpipicncrxdqcjxdcnixdududycnxkfduxbccndycjcnboedx','','','Bob','Old','','','','','','','','',1,1,1,'332619',NULL,0);
INSERT INTO accounts VALUES(3,'cy@example.org','dcnedducfjscncndycrxdecjxxcjcnlycjxexcjxnkqppycjcnbkcjxkjpipiducfjscnxtcnxqpdudidypiqpducjxpiqpdubokncndyxpiqdcjcnipcf','','','Cy','Old','','','','','','','','',1,0,1,'356154',NULL,0);
CREATE TABLE groups (
  GroupID   INTEGER PRIMARY KEY,
  GroupName TEXT NOT NULL
);
INSERT INTO "groups" VALUES(100,'All');
INSERT INTO "groups" VALUES(101,'Personal');
INSERT INTO "groups" VALUES(102,'Work');
CREATE TABLE entries (
  ItemID       INTEGER PRIMARY KEY AUTOINCREMENT,
  UserID       INTEGER NOT NULL REFERENCES accounts (UserID),
  GroupID      INTEGER NOT NULL REFERENCES groups (GroupID),
  Title        TEXT NOT NULL,
  LoginAccount TEXT NOT NULL,
  LoginPass    TEXT NOT NULL,
  WebURL       TEXT NOT NULL,
  Note         TEXT NOT NULL,
  EntryDate    TEXT NOT NULL,
  Favourite    INTEGER NOT NULL
);
INSERT INTO entries VALUES(1,1,101,'Ann entry 1','login','cipher','https://example.com','note','2024-01-02T03:04:05.000',1);
INSERT INTO entries VALUES(2,1,102,'Ann entry 2','login','cipher','https://example.com','note','2024-01-03T03:04:05.000',0);
INSERT INTO entries VALUES(3,2,101,'Bob entry 1','login','cipher','https://example.com','note','2024-01-02T03:04:05.000',1);
DELETE FROM sqlite_sequence;
INSERT INTO sqlite_sequence VALUES('accounts',3);
INSERT INTO sqlite_sequence VALUES('entries',3);
CREATE INDEX entries_by_user ON entries (UserID, ItemID);
COMMIT;
