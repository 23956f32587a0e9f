// A loopback HTTP/1.1 server for tests that talk to the backend: records every request exactly as it arrived and
// answers from a handler the test supplies, or holds the request unanswered; and the auth service's session answer.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace tandro::test {

struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(QByteArrayView name) const; // case-insensitive; empty when missing
    bool hasHeader(QByteArrayView name) const;
    QByteArray path() const;  // target without the query
    QByteArray query() const; // after "?", still encoded
};

struct FakeResponse
{
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static FakeResponse json(int status, const QByteArray &body, QList<std::pair<QByteArray, QByteArray>> headers = {});
};

class FakeHttpServer final : public QObject
{
    Q_OBJECT

public:
    // Answers nothing: the request stays open until answer() or the client gives up.
    static constexpr int Hold = -1;
    using Handler = std::function<std::optional<FakeResponse>(const RecordedRequest &)>; // nullopt: hold

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    QUrl url() const; // http://127.0.0.1:<port>
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    QList<RecordedRequest> requests() const { return m_requests; }
    int count(QByteArrayView method, QByteArrayView path) const;
    // Answers the oldest held request.
    void answerHeld(const FakeResponse &response);
    int heldCount() const;
    int closedConnections() const { return m_closedConnections; }

private:
    struct Connection
    {
        QByteArray buffer;
        bool holding = false;
    };

    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const RecordedRequest &request, const FakeResponse &response);

    QTcpServer m_server;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, Connection> m_connections;
    QList<std::pair<QPointer<QTcpSocket>, RecordedRequest>> m_held;
    int m_closedConnections = 0;
};

// A session answer of the auth service for `userId`, its access token expiring `expiresIn` seconds after
// `issuedAt` (Unix seconds).
inline QByteArray sessionJson(const QString &accessToken, const QString &refreshToken, qint64 issuedAt,
                              qint64 expiresIn = 3600,
                              const QString &userId = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"),
                              const QString &email = QStringLiteral("ada@example.com"))
{
    const QJsonObject user{{"id", userId},
                           {"aud", "authenticated"},
                           {"role", "authenticated"},
                           {"email", email},
                           {"phone", ""},
                           {"app_metadata", QJsonObject{{"provider", "email"}}},
                           {"user_metadata", QJsonObject()},
                           {"created_at", "2026-01-01T00:00:00Z"},
                           {"updated_at", "2026-01-01T00:00:00Z"}};
    const QJsonObject session{{"access_token", accessToken},   {"token_type", "bearer"},
                              {"expires_in", expiresIn},       {"expires_at", issuedAt + expiresIn},
                              {"refresh_token", refreshToken}, {"user", user}};
    return QJsonDocument(session).toJson(QJsonDocument::Compact);
}

// A request or answer body read as a JSON object; empty when it is not one.
inline QJsonObject parsedObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace tandro::test
