// Fixtures for the service tests: an in-process service on port 0 with its own temporary data folder, a blocking
// HTTP client over loopback, and a realtime socket client that records what it receives.
#pragma once

#include "service/Service.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tandro::service::test {

struct Reply
{
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(QByteArrayView name) const;
    QJsonValue json() const;
    QJsonObject object() const { return json().toObject(); }
    QJsonArray array() const { return json().toArray(); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Blocking requests against one service. Sends the publishable key as "apikey" and, once set, the access token as
// the bearer.
class Client
{
public:
    Client(QUrl base, QString publishableKey);

    void setToken(const QString &accessToken) { m_token = accessToken; }
    QString token() const { return m_token; }

    // `target` is a path with an optional query, e.g. "/rest/v1/tasks?select=id".
    Reply send(const QByteArray &method, const QString &target, const QByteArray &body = QByteArray(),
               const Headers &headers = {}) const;
    Reply get(const QString &target, const Headers &headers = {}) const;
    Reply post(const QString &target, const QJsonValue &body, const Headers &headers = {}) const;
    Reply patch(const QString &target, const QJsonValue &body, const Headers &headers = {}) const;
    Reply remove(const QString &target, const Headers &headers = {}) const;

    // Starts a request without waiting; `done` gets the reply.
    void sendAsync(const QByteArray &method, const QString &target, const QByteArray &body, const Headers &headers,
                   std::function<void(Reply)> done) const;

    QUrl url(const QString &target) const;

private:
    QNetworkRequest request(const QString &target, const Headers &headers) const;

    QUrl m_base;
    QString m_key;
    QString m_token;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

QByteArray toBytes(const QJsonValue &value);
// The same with every character past ASCII written as a \u escape, as some clients send JSON. Qt's writer puts a
// U+FEFF in as raw bytes, and Qt's reader drops those at the start of a string; escaped, the character arrives.
QByteArray asciiJson(const QJsonValue &value);

// Sends `head` and `body` byte for byte over a fresh connection (no client library normalises the path), adding
// Host, Connection: close and, unless the head names a length or encoding, Content-Length; returns the answer.
Reply rawRequest(const QUrl &base, const QByteArray &head, const QByteArray &body = QByteArray());
// The same without waiting, from the local address `from` (another loopback address stands for another client):
// `done` gets the answer once the server has closed the connection.
void rawRequestAsync(const QUrl &base, const QHostAddress &from, const QByteArray &head, const QByteArray &body,
                     std::function<void(Reply)> done);

// One connection spoken to in raw bytes, for requests sent in pieces or answers read before the request is done.
class RawConnection
{
public:
    explicit RawConnection(const QUrl &base);

    void write(const QByteArray &bytes);
    // Waits for the next final answer (a "100 Continue" is passed over) with its whole body; an answer with status
    // 0 when none came in time. Everything received stays in received().
    Reply waitForAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits for a "100 Continue": the head was accepted and the body may follow. False when another answer or
    // nothing came in time; that answer stays for waitForAnswer().
    bool waitForContinue(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    QByteArray received() const { return m_received; }
    bool isConnected() const;

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_received;
    qsizetype m_consumed = 0; // bytes of m_received that earlier answers took
};

// A signed-in user of the service under test.
struct User
{
    QString id; // lower case
    QString email;
    QString password;
    QString accessToken;
    QString refreshToken;
};

// Every test gets a fresh service in a temporary folder.
class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Options every test starts from: cheap password hashing, the temporary folder.
    virtual ServiceOptions options() const;
    void restart(); // stops and starts the service on the same folder

    Client client() const;
    Client clientFor(const User &user) const;
    // Signs a new user up (the service confirms at once unless its options say otherwise).
    User signUp(const QString &email, const QString &password = QStringLiteral("correct horse"));

    QTemporaryDir m_folder;
    std::unique_ptr<Service> m_service;
};

// A realtime connection recording every frame it receives.
class RealtimeClient
{
public:
    // Opens the socket (protocol 2 unless `version` says "1.0.0") and waits for it to connect.
    RealtimeClient(const Service &service, const QString &version = QStringLiteral("2.0.0"));
    ~RealtimeClient();

    bool isConnected() const;
    void sendRaw(const QJsonValue &message);
    // Sends a phx_join with `registrations` (postgres_changes entries) and returns the reply payload, or an empty
    // object when none came in time.
    QJsonObject join(const QString &topic, const QJsonArray &registrations, const QString &accessToken);
    // Waits for a message matching `predicate` among those not yet taken; returns it (removed), or nothing.
    std::optional<QJsonArray> waitFor(const std::function<bool(const QJsonArray &)> &predicate, int timeoutMs = 5000);
    // Every change message received so far (not removed).
    QList<QJsonArray> changes() const;
    QList<QJsonArray> messages() const { return m_messages; }
    void clear() { m_messages.clear(); }
    QString nextRef() { return QString::number(++m_ref); }
    QWebSocket &socket() { return *m_socket; }

private:
    std::unique_ptr<QWebSocket> m_socket;
    QList<QJsonArray> m_messages;
    bool m_arrays = true;
    int m_ref = 0;
};

// A registration on table `table` of the store channel's form.
QJsonObject registration(const QString &table, const QString &userId, const QString &event = QStringLiteral("*"));

// A task row as the app inserts it.
QJsonObject taskRow(const QString &id, const QString &title, const QString &status = QStringLiteral("todo"));

// A fresh random UUID in upper case, as the app writes them.
QString newId();

} // namespace tandro::service::test
