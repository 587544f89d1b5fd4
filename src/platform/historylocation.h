#pragma once

#include <QString>

// Where the history of maps lives, and which files are its own: the SQLite
// file and the companions beside it (-wal, -shm, -journal, and the -lock the
// programs take turns through). An output written over any of them destroys
// the history, so every file the program saves is checked against them first
// (SafeFile, and the window's save dialogs).

// $KESTRIX_HISTORY (--history sets it), else history.sqlite in the user's
// data folder.
QString DefaultHistoryPath();

// The history that writing `path` would damage, or empty. Decided by what
// the names finally are: the same file (device and inode, through symbolic
// and hard links), or for a file not there yet, the same name in the same
// folder.
QString HistoryFileAt(const QString &path, const QString &history = DefaultHistoryPath());

// Why such a path is not written: "it belongs to the history of maps ...".
QString HistoryOutputRefusal(const QString &history);
