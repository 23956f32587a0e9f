// SupportPane: the Support pane: a reply-to address and a message, sent as one row of `support_requests`
// through the backend client. The answer comes by e-mail; nothing is kept on this computer. Also the row's wire
// form and the e-mail check.
#pragma once

#include "platform/Async.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;

namespace tandro {

class GrowingTextEdit;
class WorkspaceController;
class SessionController;
class SettingsSection;
class Spinner;
class TextLabel;

// One "@" with something before it and, after it, a domain holding a "." that neither begins nor ends it; blanks
// around the whole are ignored. Nothing else is checked.
bool isValidEmail(QStringView text);

// The longest message, in characters as a reader sees them, once trimmed.
inline constexpr int MaxSupportMessageLength = 5000;

// The pane's own state; it starts afresh each time the pane is shown.
struct SupportPaneState
{
    QString email;
    QString message;
    bool isSending = false;
    bool sent = false;
    std::optional<QString> error;

    bool operator==(const SupportPaneState &) const = default;
};

// Whether "Send" is enabled: not sending, a message that is not blank and at most 5,000 characters once trimmed,
// and a valid address.
bool canSend(const SupportPaneState &state);

// The row as sent: address and message trimmed, the source "mac", the version form, and the user's id while
// signed in. Absent values are left out of the JSON.
struct SupportRequest
{
    QString email;
    QString message;
    QString source = QStringLiteral("mac");
    std::optional<QString> appVersion;
    std::optional<QUuid> userId;

    static SupportRequest make(const QString &email, const QString &message, std::optional<QUuid> userId);
    QJsonObject toJson() const;
    bool operator==(const SupportRequest &) const = default;
};

// Main thread. A send belongs to the backend client and goes on when the pane is left; its end is shown only while
// the pane still exists.
class SupportPane final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView FailureSentence{"Couldn't send it. Check your connection and try again."};
    static constexpr QLatin1StringView EmailPrompt{"you@example.com"};

    SupportPane(SessionController &session, WorkspaceController &controller, QWidget *parent = nullptr);
    ~SupportPane() override;

    const SupportPaneState &state() const { return m_state; }
    QLineEdit *emailField() const { return m_email; }
    GrowingTextEdit *messageField() const { return m_message; }
    QPushButton *sendButton() const { return m_send; }
    Spinner *progress() const { return m_progress; }
    SettingsSection *fieldsSection() const { return m_fields; }
    SettingsSection *sendSection() const { return m_sendSection; }
    SettingsSection *sentSection() const { return m_sentSection; }
    TextLabel *sentLabel() const { return m_sentLabel; }
    QPushButton *writeAnotherButton() const { return m_writeAnother; }
    // The line under the fields: the version, or the failure in red.
    TextLabel *footer() const;

    // "Send", as the button and Ctrl+Return do; nothing unless canSend holds.
    void send();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setState(SupportPaneState state);
    void apply();
    void prefillEmail();
    friend QCoro::Task<> runSupportSend(QPointer<SessionController> session, SupportRequest request,
                                        QPointer<SupportPane> pane);

    QPointer<SessionController> m_session;
    QPointer<WorkspaceController> m_controller;
    SupportPaneState m_state;
    bool m_applying = false;
    SettingsSection *m_sentSection; // child
    TextLabel *m_sentLabel;         // child
    QPushButton *m_writeAnother;    // child
    SettingsSection *m_fields;      // child
    QLineEdit *m_email;             // child
    GrowingTextEdit *m_message;     // child
    SettingsSection *m_sendSection; // child
    Spinner *m_progress;            // child
    QPushButton *m_send;            // child
};

} // namespace tandro
