#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

class QSaveFile;

// A file that is replaced whole or not at all. The bytes go to a temporary
// file beside the target; commit() checks that every byte reached the disk
// (fsync) and only then renames it over the target, so a full disk, a broken
// write or a cancelled run leaves the old file exactly as it was.
//
// The path may be a symbolic link: it is followed and the file it points to
// is replaced in its own folder, keeping its owner and permissions. A target
// that is not a regular file (a FIFO, /dev/null, /dev/stdout) is written in
// place, never replaced by a regular file. A path that names one of the
// process's open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N, a
// link or a relative path to one, or the very file standard output or
// standard error is) is written through that descriptor, at its offset:
// `-o /dev/stdout >> log` appends to the log instead of starting it over.
//
// The history of maps and its companion files are never written: open()
// fails saying so. Temporary files left by a killed save in the target's
// folder are removed by the next save there.
class SafeFile : public QIODevice
{
public:
    explicit SafeFile(const QString &path);
    ~SafeFile() override;

    // Only QIODevice::WriteOnly is supported.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    // Closing without commit() drops what was written.
    void close() override { cancelWriting(); }

    // Finishes the file; false (with errorString()) when any write failed.
    bool commit();
    // Drops what was written; the target stays as it was.
    void cancelWriting();

    QString fileName() const { return m_path; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool openTarget(OpenMode mode);
    bool fail(const QString &what, int error);
    bool failInterrupted();
    void closeFd();
    // While open, the file counts as a save for InterruptWatch.
    void beginSave();
    void endSave();

    QString m_path;
    QByteArray m_target; // after following links
    QByteArray m_temp;   // empty when written in place
    int m_fd = -1;
    bool m_inPlace = false;
    bool m_failed = false;
    bool m_saving = false;
#ifndef Q_OS_UNIX
    std::unique_ptr<QSaveFile> m_saveFile;
#endif
};
