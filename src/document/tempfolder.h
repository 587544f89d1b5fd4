#pragma once

#include <QString>

class CKestrixDoc;

// The folder "KestrixTemp" for downloads, unpacked maps, the chart picture and
// reports. The path ends with '/', and the folder is created when missing.
//
// With m_bLocalTempFolder it lies beside the program file; otherwise in the
// user's temp area ($TMPDIR or /tmp). On Unix that area may be shared with
// other accounts, so the folder there is named "KestrixTemp-<uid>", created
// with mode 0700 and only used when it is a real directory owned by us and
// closed to others; a planted entry of that name (another owner, a symbolic
// link, a file) is never used: a fresh private folder takes its place for the
// rest of the run and is removed with everything in it when the program
// ends. Empty only when no private folder can be made at all.
QString GetTempFolder(const CKestrixDoc &doc);

// Deletes the plain files (and symbolic links) directly inside the temp
// folder; subfolders stay, failures are ignored. The folder exists afterwards.
void ClearTempFolder(const CKestrixDoc &doc);

// The two steps for a given folder path (with or without a trailing '/'),
// used by the above and by tests.
QString PrepareTempFolder(const QString &folder);
void ClearFolderFiles(const QString &folder);
