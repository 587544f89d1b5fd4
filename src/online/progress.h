#pragma once

#include <QtGlobal>

// What a long online operation tells its watcher, and how the watcher stops
// it. The window shows a progress dialog with Cancel; the command-line tool
// and the tests pass nothing or a scripted watcher.
class IDownloadProgress
{
public:
    enum class Stage { Download, Unpack, Import };

    virtual ~IDownloadProgress() = default;

    virtual void StageChanged(Stage stage) { (void)stage; }
    // Bytes received (or unpacked) so far; `total` is -1 when unknown.
    virtual void Progress(qint64 done, qint64 total) = 0;
    // Polled often; true ends the operation with nothing changed.
    virtual bool Cancelled() = 0;
};
