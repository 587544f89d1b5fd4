#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A tiny HTTP/1.1 server on 127.0.0.1 for the online tests. It also acts as
// an HTTP proxy (absolute-form request lines) and as a SOCKS5 proxy (no
// authentication): either way the request is answered from the same routes.
class LocalHttpServer : public QObject
{
    Q_OBJECT
public:
    enum class Mode {
        Normal,       // status, headers, whole body, close
        Truncated,    // announces the whole body, sends half of it, closes
        Silent,       // reads the request, never answers
        Trickle,      // announces the whole body, sends a byte every 100 ms
    };
    struct Route
    {
        Route(int status_ = 200, QByteArray body_ = {}, QByteArray location_ = {}, Mode mode_ = Mode::Normal,
              QByteArray headers_ = {})
            : status(status_), body(std::move(body_)), location(std::move(location_)), mode(mode_),
              headers(std::move(headers_))
        {
        }
        int status = 200;
        QByteArray body;
        QByteArray location;  // for redirects
        Mode mode = Mode::Normal;
        QByteArray headers;   // extra header lines, each ending in CR LF
    };

    explicit LocalHttpServer(QObject *parent = nullptr);
    bool Start();
    quint16 Port() const { return m_server.serverPort(); }
    QString Url(const QString &path) const; // "http://127.0.0.1:PORT" + path

    void SetRoute(const QByteArray &path, const Route &route) { m_routes.insert(path, route); }
    void Serve(const QByteArray &path, const QByteArray &body, int status = 200)
    {
        SetRoute(path, Route{status, body, {}, Mode::Normal});
    }

    // Answers the requests for `path` with `routes` in turn; the last one stays.
    void SetSequence(const QByteArray &path, const QList<Route> &routes) { m_sequences.insert(path, routes); }

    // Every request line received, and the User-Agent of each.
    const QList<QByteArray> &RequestLines() const { return m_requestLines; }
    const QList<QByteArray> &Agents() const { return m_agents; }
    // Host names asked for through SOCKS5.
    const QList<QByteArray> &SocksTargets() const { return m_socksTargets; }

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    bool handleSocks(QTcpSocket *socket, QByteArray &buffer);
    void answer(QTcpSocket *socket, const QByteArray &head);

    static constexpr int kMaxConnections = 200;
    static constexpr int kMaxRequestBytes = 64 * 1024;

    QTcpServer m_server;
    QHash<QByteArray, Route> m_routes;
    QHash<QByteArray, QList<Route>> m_sequences;
    QList<QByteArray> m_requestLines;
    QList<QByteArray> m_agents;
    QList<QByteArray> m_socksTargets;
    int m_connections = 0;
};
