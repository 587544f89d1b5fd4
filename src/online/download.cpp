#include "online/download.h"

#include "online/progress.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString kAgent = u"Kestrix v1.2"_s;
constexpr int kCancelPollMs = 50;

// The system's settings, except that loopback is always reached directly.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QString host = query.peerHostName();
        const QHostAddress address(host);
        if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || address.isLoopback())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return QNetworkProxyFactory::systemProxyForQuery(query);
    }
};

// Network-level failures (no answer, broken transfer, proxy trouble) fail
// the download; HTTP error statuses do not: their body is stored.
bool IsTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    if (code == 0)
        return false;
    const bool contentError = code >= 201 && code <= 299;
    const bool serverError = code >= 401 && code <= 499;
    return !(contentError || serverError);
}

} // namespace

bool ParseProxyText(const QString &textIn, QNetworkProxy &proxy)
{
    QString text = textIn.trimmed();
    if (text.isEmpty())
        return false;
    if (!text.contains(u"://"_s))
        text.prepend(u"http://"_s);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (!url.path().isEmpty() && url.path() != u"/"_s)
        return false;
    if (url.hasQuery() || url.hasFragment())
        return false;
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type;
    int defaultPort;
    if (scheme == u"http"_s) {
        type = QNetworkProxy::HttpProxy;
        defaultPort = 80;
    } else if (scheme == u"socks5"_s) {
        type = QNetworkProxy::Socks5Proxy;
        defaultPort = 1080;
    } else {
        return false;
    }
    const int port = url.port(defaultPort);
    if (port <= 0 || port > 65535)
        return false;
    proxy = QNetworkProxy(type, url.host(), quint16(port), url.userName(), url.password());
    return true;
}

DownloadStatus DownloadUrlToFile(const QString &localPath, const QString &proxyText, const QString &urlText,
                                 IDownloadProgress *progress, const OnlineLimits &limits, QString *error,
                                 HttpErrorStatus errorStatus)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return DownloadStatus::Failed;
    };

    const QUrl url(urlText.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http"_s && scheme != u"https"_s))
        return fail(u"not an http or https URL: %1"_s.arg(urlText));

    QNetworkAccessManager manager;
    if (!proxyText.trimmed().isEmpty()) {
        QNetworkProxy proxy;
        if (!ParseProxyText(proxyText, proxy))
            return fail(u"unusable proxy: %1"_s.arg(proxyText));
        manager.setProxy(proxy);
    } else {
        manager.setProxyFactory(new SystemProxyFactory); // owned by the manager
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, kAgent);
    // The body is stored as sent: no transparent decompression of a .gz
    // that a server labels as gzip-encoded.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply *reply = manager.get(request);
    reply->setReadBufferSize(qint64(8) << 20);

    QFile file(localPath);
    qint64 received = 0;
    QString failure;
    bool cancelled = false;
    QEventLoop loop;
    QTimer stallTimer;
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(limits.stallTimeoutMs);
    QTimer totalTimer;
    totalTimer.setSingleShot(true);
    totalTimer.setInterval(limits.totalTimeoutMs);
    QTimer cancelTimer;

    auto stop = [&](const QString &why) {
        if (failure.isEmpty() && !cancelled)
            failure = why;
        if (reply->isRunning()) // a finished reply reports its end once only
            reply->abort();
    };
    auto openFile = [&]() {
        if (file.isOpen())
            return true;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            stop(file.errorString());
            return false;
        }
        return true;
    };
    // The final answer's status (redirects are followed first). An error
    // page is read to its end and dropped, not aborted: the reply then ends
    // the usual way.
    bool refused = false;
    auto statusRefused = [&]() {
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (refused || errorStatus != HttpErrorStatus::Fail || !code.isValid())
            return refused;
        const int status = code.toInt();
        if ((status >= 200 && status <= 299) || (status >= 300 && status <= 399 && reply->isRunning()))
            return false;
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        if (failure.isEmpty() && !cancelled)
            failure = phrase.isEmpty() ? u"HTTP status %1"_s.arg(status) : u"HTTP status %1 %2"_s.arg(status).arg(phrase);
        refused = true;
        return true;
    };
    auto drain = [&]() {
        if (statusRefused()) {
            reply->skip(reply->bytesAvailable());
            return;
        }
        if (!failure.isEmpty() || cancelled)
            return;
        while (reply->bytesAvailable() > 0) {
            if (!openFile())
                return;
            const QByteArray block = reply->read(1024 * 1024);
            if (block.isEmpty())
                break;
            received += block.size();
            if (received > limits.maxDownloadBytes) {
                stop(u"the download is larger than %1 bytes"_s.arg(limits.maxDownloadBytes));
                return;
            }
            if (file.write(block) != block.size()) {
                stop(file.errorString());
                return;
            }
        }
    };

    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&]() {
        stallTimer.start();
        drain();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 done, qint64 total) {
        stallTimer.start();
        if (progress)
            progress->Progress(done, total);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&]() { stallTimer.start(); });
    QObject::connect(reply, &QNetworkReply::redirected, &loop, [&]() { stallTimer.start(); });
    QObject::connect(&stallTimer, &QTimer::timeout, &loop, [&]() {
        stop(u"no data received for %1 s"_s.arg(limits.stallTimeoutMs / 1000.0));
    });
    QObject::connect(&totalTimer, &QTimer::timeout, &loop, [&]() {
        stop(u"the download did not end within %1 s"_s.arg(limits.totalTimeoutMs / 1000.0));
    });
    QObject::connect(&cancelTimer, &QTimer::timeout, &loop, [&]() {
        if (progress && !cancelled && progress->Cancelled()) {
            cancelled = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    if (progress) {
        progress->StageChanged(IDownloadProgress::Stage::Download);
        progress->Progress(0, -1);
    }
    stallTimer.start();
    totalTimer.start();
    if (progress)
        cancelTimer.start(kCancelPollMs);
    if (!reply->isFinished())
        loop.exec(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    stallTimer.stop();
    totalTimer.stop();
    cancelTimer.stop();

    if (cancelled)
        return DownloadStatus::Cancelled;
    if (statusRefused() || !failure.isEmpty())
        return fail(failure);
    if (IsTransportError(reply->error()))
        return fail(reply->errorString());
    // A server that answered with an empty body still gives a (empty) file.
    drain();
    if (!failure.isEmpty())
        return fail(failure);
    // A connection that closes early is not always reported as an error.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() != received)
        return fail(u"the transfer ended after %1 of %2 bytes"_s.arg(received).arg(announced.toLongLong()));
    if (!openFile())
        return fail(failure);
    if (!file.flush())
        return fail(file.errorString());
    file.close();
    if (progress)
        progress->Progress(received, received);
    return DownloadStatus::Done;
}
