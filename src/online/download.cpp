/*
 * Fetches one http or https address into a local file and reports done, failed or cancelled. The
 * public call checks the URL, sets up the proxy, starts the request and hands the reply to a
 * Transfer, whose Wait must run before its Finish. While Wait runs a nested event loop, signal
 * handlers write arriving blocks and restart the stall timer; a timer, a limit or the watcher can
 * end the reply early. The first reason recorded is kept, and Finish turns it, the reply's error
 * and the byte count into the result.
 */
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
// The watcher is asked, not told: a cancel takes effect at the next poll, usually within 50 ms.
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
    // Qt groups its codes by hundreds: 203 (not found) lies in the content range and 401 (internal
    // server error) in the server range, so both give false, while 1 (connection refused) gives
    // true.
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
    // Without a scheme, "host:8080" would be read as scheme "host", so http is put in front.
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

namespace {

// A proxy from the settings' text, or the system's; false: unusable text.
bool setUpProxy(QNetworkAccessManager &manager, const QString &proxyText)
{
    if (proxyText.trimmed().isEmpty()) {
        manager.setProxyFactory(new SystemProxyFactory); // owned by the manager
        return true;
    }
    QNetworkProxy proxy;
    if (!ParseProxyText(proxyText, proxy))
        return false;
    manager.setProxy(proxy);
    return true;
}

QNetworkRequest makeRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, kAgent);
    // The body is stored as sent: no transparent decompression of a .gz
    // that a server labels as gzip-encoded.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

// One reply written into one file as it arrives, within the limits, until
// it ends, stalls, runs too long or is cancelled.
class Transfer
{
public:
    Transfer(QNetworkReply *reply, const QString &localPath, IDownloadProgress *progress,
             const OnlineLimits &limits, HttpErrorStatus errorStatus)
        : m_reply(reply), m_file(localPath), m_progress(progress), m_limits(limits), m_errorStatus(errorStatus)
    {
    }

    // Runs the event loop until the reply has ended.
    void Wait();
    // How it ended; `failure` is set for DownloadStatus::Failed.
    DownloadStatus Finish(QString &failure);

private:
    void connectSignals();
    void stop(const QString &why);
    bool openFile();
    bool statusRefused();
    void drain();

    // Not owned: the reply belongs to the manager in DownloadUrlToFile, which outlives the
    // Transfer.
    QNetworkReply *m_reply;
    QFile m_file;
    IDownloadProgress *m_progress;
    const OnlineLimits &m_limits;
    HttpErrorStatus m_errorStatus;
    qint64 m_received = 0;
    QString m_failure;
    bool m_cancelled = false;
    bool m_refused = false;
    QEventLoop m_loop;
    QTimer m_stallTimer;
    QTimer m_totalTimer;
    QTimer m_cancelTimer;
};

// Only the first reason is kept, and none after a cancel. abort() makes the reply finish with an
// error of its own, but Finish looks at m_failure first, so the caller gets the reason given here.
void Transfer::stop(const QString &why)
{
    if (m_failure.isEmpty() && !m_cancelled)
        m_failure = why;
    if (m_reply->isRunning()) // a finished reply reports its end once only
        m_reply->abort();
}

// Called again for each block but opens only the first time, so Truncate drops an older file's
// content and not the blocks already written.
bool Transfer::openFile()
{
    if (m_file.isOpen())
        return true;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        stop(m_file.errorString());
        return false;
    }
    return true;
}

// The final answer's status (redirects are followed first). An error page
// is read to its end and dropped, not aborted: the reply then ends the
// usual way.
bool Transfer::statusRefused()
{
    const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status is known before the headers arrive; a refusal once made stays, so its message is
    // built once.
    if (m_refused || m_errorStatus != HttpErrorStatus::Fail || !code.isValid())
        return m_refused;
    const int status = code.toInt();
    // A 302 on a running reply may still be followed, so it is not judged yet; on a finished reply
    // it is the final answer and is refused.
    if ((status >= 200 && status <= 299) || (status >= 300 && status <= 399 && m_reply->isRunning()))
        return false;
    const QString phrase = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (m_failure.isEmpty() && !m_cancelled)
        m_failure = phrase.isEmpty() ? u"HTTP status %1"_s.arg(status) : u"HTTP status %1 %2"_s.arg(status).arg(phrase);
    m_refused = true;
    return true;
}

void Transfer::drain()
{
    // An unread body would fill the reply's bounded buffer and hold up the transfer, so a refused
    // page is read and dropped.
    if (statusRefused()) {
        m_reply->skip(m_reply->bytesAvailable());
        return;
    }
    if (!m_failure.isEmpty() || m_cancelled)
        return;
    while (m_reply->bytesAvailable() > 0) {
        if (!openFile())
            return;
        const QByteArray block = m_reply->read(1024 * 1024);
        if (block.isEmpty())
            break;
        m_received += block.size();
        // Tested before the write, so the file never grows past the limit; exactly
        // maxDownloadBytes still passes.
        if (m_received > m_limits.maxDownloadBytes) {
            stop(u"the download is larger than %1 bytes"_s.arg(m_limits.maxDownloadBytes));
            return;
        }
        if (m_file.write(block) != block.size()) {
            stop(m_file.errorString());
            return;
        }
    }
}

void Transfer::connectSignals()
{
    QObject::connect(m_reply, &QNetworkReply::readyRead, &m_loop, [this]() {
        // start() on a running timer begins its interval anew, so only silence lets it fire. The
        // total timer is not restarted, so a server that keeps trickling bytes still ends there.
        m_stallTimer.start();
        drain();
    });
    QObject::connect(m_reply, &QNetworkReply::downloadProgress, &m_loop, [this](qint64 done, qint64 total) {
        m_stallTimer.start();
        if (m_progress)
            m_progress->Progress(done, total);
    });
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_loop, [this]() { m_stallTimer.start(); });
    QObject::connect(m_reply, &QNetworkReply::redirected, &m_loop, [this]() { m_stallTimer.start(); });
    QObject::connect(&m_stallTimer, &QTimer::timeout, &m_loop, [this]() {
        stop(u"no data received for %1 s"_s.arg(m_limits.stallTimeoutMs / 1000.0));
    });
    QObject::connect(&m_totalTimer, &QTimer::timeout, &m_loop, [this]() {
        stop(u"the download did not end within %1 s"_s.arg(m_limits.totalTimeoutMs / 1000.0));
    });
    QObject::connect(&m_cancelTimer, &QTimer::timeout, &m_loop, [this]() {
        if (m_progress && !m_cancelled && m_progress->Cancelled()) {
            m_cancelled = true;
            m_reply->abort();
        }
    });
    QObject::connect(m_reply, &QNetworkReply::finished, &m_loop, &QEventLoop::quit);
}

void Transfer::Wait()
{
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(m_limits.stallTimeoutMs);
    m_totalTimer.setSingleShot(true);
    m_totalTimer.setInterval(m_limits.totalTimeoutMs);
    connectSignals();
    if (m_progress) {
        m_progress->StageChanged(IDownloadProgress::Stage::Download);
        m_progress->Progress(0, -1);
    }
    m_stallTimer.start();
    m_totalTimer.start();
    if (m_progress)
        m_cancelTimer.start(kCancelPollMs);
    // A reply already finished sends no second finished signal, so exec would never be told to
    // quit.
    if (!m_reply->isFinished())
        m_loop.exec(m_progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    m_stallTimer.stop();
    m_totalTimer.stop();
    m_cancelTimer.stop();
}

DownloadStatus Transfer::Finish(QString &failure)
{
    auto fail = [&failure](const QString &why) {
        failure = why;
        return DownloadStatus::Failed;
    };
    if (m_cancelled)
        return DownloadStatus::Cancelled;
    // Asked again because an answer without a body may never have triggered drain.
    if (statusRefused() || !m_failure.isEmpty())
        return fail(m_failure);
    if (IsTransportError(m_reply->error()))
        return fail(m_reply->errorString());
    // A server that answered with an empty body still gives a (empty) file.
    drain();
    if (!m_failure.isEmpty())
        return fail(m_failure);
    // A connection that closes early is not always reported as an error.
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // A body cut off at 400 of 1000 announced bytes fails here; without a Content-Length nothing
    // can be compared. The counts are comparable because the request asks for an unencoded body.
    if (announced.isValid() && announced.toLongLong() != m_received)
        return fail(u"the transfer ended after %1 of %2 bytes"_s.arg(m_received).arg(announced.toLongLong()));
    if (!openFile())
        return fail(m_failure);
    if (!m_file.flush())
        return fail(m_file.errorString());
    m_file.close();
    if (m_progress)
        m_progress->Progress(m_received, m_received);
    return DownloadStatus::Done;
}

} // namespace

DownloadStatus DownloadUrlToFile(const QString &localPath, const QString &proxyText, const QString &urlText,
                                 IDownloadProgress *progress, const OnlineLimits &limits, QString *error,
                                 HttpErrorStatus errorStatus)
{
    // The eighth argument, even as nullptr, selects the other overload; without it this function
    // would call itself.
    return DownloadUrlToFile(localPath, proxyText, urlText, progress, limits, error, errorStatus, nullptr);
}

DownloadStatus DownloadUrlToFile(const QString &localPath, const QString &proxyText, const QString &urlText,
                                 IDownloadProgress *progress, const OnlineLimits &limits, QString *error,
                                 HttpErrorStatus errorStatus, QDateTime *lastModified)
{
    // Cleared first, so that each early return leaves it invalid.
    if (lastModified)
        *lastModified = QDateTime();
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
    if (!setUpProxy(manager, proxyText))
        return fail(u"unusable proxy: %1"_s.arg(proxyText));

    QNetworkReply *reply = manager.get(makeRequest(url));
    // 8 << 20 is 8,388,608 bytes: Qt takes in no more until drain has read, so a fast server
    // cannot fill the memory.
    reply->setReadBufferSize(qint64(8) << 20);

    Transfer transfer(reply, localPath, progress, limits, errorStatus);
    transfer.Wait();
    QString failure;
    const DownloadStatus status = transfer.Finish(failure);
    if (status == DownloadStatus::Done && lastModified)
        *lastModified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    // On a cancel `error` is left alone.
    return status == DownloadStatus::Failed ? fail(failure) : status;
}
