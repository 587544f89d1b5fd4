/*
 * Serves canned HTTP answers over loopback sockets, with an optional SOCKS5 handshake in front.
 * Incoming bytes collect in a property on the socket; each read first goes through the handshake,
 * and once a blank line ends the request head, the answer is looked up by path and sent. Progress
 * per connection lives on the socket itself, while routes and the recorded requests are shared by
 * the whole server.
 */
#include "httpfixture.h"

#include <QHostAddress>
#include <QtEndian>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Kept as an int property on the socket, so a handshake split over several reads resumes where it
// stopped.
enum class SocksState { None, Greeting, Request, Done };
const char *kStateProperty = "socksState";

QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

LocalHttpServer::LocalHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onConnection);
}

// Port 0 lets the system choose a free port, so Port() and Url() are useful only after this has
// returned true.
bool LocalHttpServer::Start() { return m_server.listen(QHostAddress::LocalHost, 0); }

QString LocalHttpServer::Url(const QString &path) const
{
    return u"http://127.0.0.1:%1%2"_s.arg(Port()).arg(path);
}

void LocalHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The count never goes down: it limits connections over the server's lifetime, and the
        // 201st is dropped.
        if (++m_connections > kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        socket->setProperty(kStateProperty, int(SocksState::None));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Returns true when the buffer holds HTTP bytes, false when more bytes are needed or the socket
// was aborted. Handshake bytes are removed from the buffer, so the caller must store what is left.
bool LocalHttpServer::handleSocks(QTcpSocket *socket, QByteArray &buffer)
{
    auto state = SocksState(socket->property(kStateProperty).toInt());
    if (state == SocksState::None) {
        if (buffer.isEmpty() || buffer[0] != 0x05)
            return true; // plain HTTP
        state = SocksState::Greeting;
    }
    if (state == SocksState::Greeting) {
        // The second byte counts the method bytes after it: 05 01 00 is complete at 2 + 1 = 3
        // bytes.
        if (buffer.size() < 2 || buffer.size() < 2 + uchar(buffer[1])) {
            socket->setProperty(kStateProperty, int(state));
            return false;
        }
        buffer.remove(0, 2 + uchar(buffer[1]));
        socket->write(QByteArray("\x05\x00", 2)); // no authentication
        state = SocksState::Request;
    }
    if (state == SocksState::Request) {
        // VER CMD RSV ATYP ... PORT(2)
        auto wait = [&]() {
            socket->setProperty(kStateProperty, int(state));
            return false;
        };
        // Five bytes are needed before parsing because the fifth holds the length of a host name.
        if (buffer.size() < 5)
            return wait();
        const uchar type = uchar(buffer[3]);
        qsizetype length = 0;
        QByteArray target;
        if (type == 0x01) {
            length = 4 + 4 + 2;
            if (buffer.size() >= length)
                target = QHostAddress(qFromBigEndian<quint32>(buffer.constData() + 4)).toString().toLatin1();
        } else if (type == 0x03) {
            // For "example.com" this is 5 + 11 + 2 = 18 bytes, the last two being the port, which
            // is not used.
            length = 5 + uchar(buffer[4]) + 2;
            if (buffer.size() >= length)
                target = buffer.mid(5, uchar(buffer[4]));
        } else {
            socket->abort();
            return false;
        }
        if (buffer.size() < length)
            return wait();
        buffer.remove(0, length);
        m_socksTargets.append(target);
        socket->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        state = SocksState::Done;
    }
    socket->setProperty(kStateProperty, int(state));
    return true;
}

void LocalHttpServer::onReadable(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    // The limit covers stored and new bytes together, so a head that never ends cannot grow
    // without bound.
    if (buffer.size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    if (!handleSocks(socket, buffer)) {
        socket->setProperty("pending", buffer);
        return;
    }
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("pending", buffer);
        return;
    }
    socket->setProperty("pending", QByteArray());
    answer(socket, buffer.left(end));
}

void LocalHttpServer::answer(QTcpSocket *socket, const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray requestLine = lines.value(0).trimmed();
    m_requestLines.append(requestLine);
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("user-agent:"))
            m_agents.append(line.mid(11).trimmed());
    }
    // "GET /path HTTP/1.1" or, through a proxy, "GET http://host/path HTTP/1.1".
    QByteArray target = requestLine.split(' ').value(1);
    if (!target.startsWith('/'))
        target = QUrl::fromEncoded(target).path(QUrl::FullyEncoded).toLatin1();
    const qsizetype query = target.indexOf('?');
    const QByteArray path = query < 0 ? target : target.left(query);

    const auto it = m_routes.constFind(path);
    Route route = it != m_routes.constEnd() ? *it : Route{404, "<html>no such page</html>", {}, Mode::Normal};
    // A non-empty sequence wins over the plain route. With routes A and B, the first request takes
    // A out of the list, and later ones all get B.
    if (const auto next = m_sequences.find(path); next != m_sequences.end() && !next->isEmpty())
        route = next->size() > 1 ? next->takeFirst() : next->first();
    // The request is already recorded here, and the socket stays open until the client gives up.
    if (route.mode == Mode::Silent)
        return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + ReasonPhrase(route.status) + "\r\n";
    if (!route.location.isEmpty())
        response += "Location: " + route.location + "\r\n";
    response += route.headers;
    // The length is always that of the whole body, so Truncated with 10 bytes announces 10 and
    // sends 5.
    response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (route.mode == Mode::Trickle) {
        socket->write(response);
        // As a child of the socket, the timer goes away with it if the client disconnects early. A
        // 3-byte body is sent at about 100, 200 and 300 ms, and the connection closes on the
        // fourth tick.
        auto *timer = new QTimer(socket);
        timer->setProperty("sent", 0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, body = route.body]() {
            const int sent = timer->property("sent").toInt();
            if (sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid(sent, 1));
            timer->setProperty("sent", sent + 1);
        });
        timer->start(100);
        return;
    }
    if (route.mode == Mode::Truncated)
        response += route.body.left(route.body.size() / 2);
    else
        response += route.body;
    socket->write(response);
    // Closes only after the queued bytes are written, whereas abort() would discard them.
    socket->disconnectFromHost();
}
