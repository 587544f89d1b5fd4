#pragma once

#include <QString>

// The private folder of one map update, "update-XXXXXX" inside the temp
// folder. While the update runs it holds a lock on the file ".lock" inside
// (flock: the kernel lets go of it when the process ends, however it ends,
// kill -9 included), so a run can tell the folders of updates still running
// from those left by a killed one. The folder is removed when the object
// goes.
class UpdateFolder
{
public:
    explicit UpdateFolder(const QString &tempFolder);
    ~UpdateFolder();
    UpdateFolder(const UpdateFolder &) = delete;
    UpdateFolder &operator=(const UpdateFolder &) = delete;

    bool IsValid() const { return !m_path.isEmpty(); }
    QString Path() const { return m_path; } // ends with '/'
    QString ErrorString() const { return m_error; }

    // Removes the update folders in `tempFolder` whose process is gone: the
    // lock on their ".lock" is free. A folder without one (a run killed
    // between making its folder and locking it, or an older version's) goes
    // once it is ten minutes old. Folders of running updates stay.
    static void RemoveAbandoned(const QString &tempFolder);

private:
    QString m_path;
    QString m_error;
    int m_lock = -1;
};
