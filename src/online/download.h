#pragma once

#include "online/limits.h"

#include <QString>

class IDownloadProgress;
class QDateTime;
class QNetworkProxy;

enum class DownloadStatus { Done, Failed, Cancelled };
// What an answer with a final HTTP status outside 2xx is: a body like any
// other (the chart checks the picture itself), or a failure ("HTTP status
// 500 Internal Server Error").
enum class HttpErrorStatus { StoreBody, Fail };

// Fetches `url` (http or https) with a GET and stores the body in
// `localPath`; with HttpErrorStatus::StoreBody whatever the HTTP status,
// callers check the content.
// `proxy` is "host:port", "http://host:port" or "socks5://host:port"
// (optionally with "user:password@"); empty uses the system's settings.
// Redirects are followed. Failed when the URL or proxy text is unusable, the
// server cannot be reached, the transfer breaks off, stalls for
// limits.stallTimeoutMs, takes longer than limits.totalTimeoutMs in all or
// grows beyond limits.maxDownloadBytes; the local
// file is only created once the server has answered. Runs a nested event
// loop; with no watcher, user input stays blocked meanwhile.
DownloadStatus DownloadUrlToFile(const QString &localPath, const QString &proxy, const QString &url,
                                 IDownloadProgress *progress = nullptr, const OnlineLimits &limits = {},
                                 QString *error = nullptr, HttpErrorStatus errorStatus = HttpErrorStatus::StoreBody);

// The same, telling the server's Last-Modified (invalid when it sent none or
// an unreadable one) when the download is done.
DownloadStatus DownloadUrlToFile(const QString &localPath, const QString &proxy, const QString &url,
                                 IDownloadProgress *progress, const OnlineLimits &limits, QString *error,
                                 HttpErrorStatus errorStatus, QDateTime *lastModified);

// The proxy a proxy text names; false when the text cannot be used.
bool ParseProxyText(const QString &text, QNetworkProxy &proxy);
