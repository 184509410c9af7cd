// The table engine's file layer on the single-file container: an SQLite VFS
// whose files are entries of containers. A path "<folder part>/<name>" means
// the entry <name> of the container FindContainer(<folder part>): for
// "Updates.tmp/Tables.db" the database is the entry "Tables.db" of the
// container file "Updates.tmp", and its journal the entry "Tables.db-journal".
//
// The VFS is registered under its own name and never becomes the default.
// Files that SQLite opens without a name (temporary files) go to the default
// VFS. Locks always succeed: the container file itself is locked against other
// processes, and one process uses a database through one connection.
#pragma once

#include <sqlite3.h>

#include <string>

class TEntireDataBase;

// The name under which the VFS is registered.
inline constexpr char kContainerVfsName[] = "dicorum-container";

// Registers the VFS once per process (later calls do nothing). Raises when
// SQLite refuses it.
void RegisterContainerVfs();

// The message of the last container failure that the VFS turned into an SQLite
// error code (empty when none), so that callers can say why a call failed.
std::string ContainerVfsLastMessage();
void ClearContainerVfsLastMessage();

// One open entry as SQLite sees it.
struct TVirtualFile {
  sqlite3_file Base;  // must come first: SQLite passes sqlite3_file*
  TEntireDataBase* Container;
  int OpenIndex;  // index in the container's open-entry table, 0 when none
  bool ReadOnly;
};
