// AccountPane: the Account pane: which account is signed in, signing out, and deleting the account for good
// after a confirmation, with its progress and its failure.
#pragma once

#include "platform/Async.h"
#include "ui/ConfirmationDialog.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

namespace tandro {

class FailureAlert;
class Avatar;
class SessionController;
class Spinner;
class TextLabel;

// The pane's own state; it starts afresh each time the pane is shown.
struct AccountPaneState
{
    bool isConfirmingDelete = false;
    bool isDeleting = false;
    std::optional<QString> deleteError;

    bool operator==(const AccountPaneState &) const = default;
};

enum class AccountPhase { idle, confirming, deleting, failed };
AccountPhase accountPhase(const AccountPaneState &state);

// The steps between the phases. A deletion starts only from the confirmation; while one runs the button that asks
// for another is disabled, so none starts.
AccountPaneState askedToDelete(AccountPaneState state);
AccountPaneState confirmationClosed(AccountPaneState state);
AccountPaneState deletionStarted(AccountPaneState state);
// `failure`: the error's sentence, or none when the deletion went through.
AccountPaneState deletionEnded(AccountPaneState state, std::optional<QString> failure);
AccountPaneState alertClosed(AccountPaneState state);

// What the pane shows for a state and the session's address.
struct AccountPaneLook
{
    QString headerText;   // the address, or "—"
    QString accountValue; // the same, in the "Account" row
    bool canAskToDelete = true;
    bool showsProgress = false;
    std::optional<QString> alertMessage;

    bool operator==(const AccountPaneLook &) const = default;
};
AccountPaneLook accountPaneLook(const AccountPaneState &state, const std::optional<QString> &email);

// Main thread. The deletion and the sign-out belong to the session and go on when the pane is left; only their end
// is shown, and only while the pane still exists.
class AccountPane final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView ConfirmationTitle{"Delete your account?"};
    static constexpr QLatin1StringView AlertTitle{"Couldn't delete the account"};

    explicit AccountPane(SessionController &session, QWidget *parent = nullptr);
    ~AccountPane() override;

    const AccountPaneState &state() const { return m_state; }

    QPushButton *signOutButton() const { return m_signOutButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    Spinner *progress() const { return m_progress; }
    TextLabel *headerLabel() const { return m_headerLabel; }
    TextLabel *accountValue() const { return m_accountValue; }
    ConfirmationDialog *confirmation() const { return m_confirmation; }
    FailureAlert *alert() const { return m_alert; }

private:
    void setState(AccountPaneState state);
    void apply();
    void startDeletion();
    friend QCoro::Task<> runAccountDeletion(QPointer<SessionController> session, QPointer<AccountPane> pane);

    QPointer<SessionController> m_session;
    AccountPaneState m_state;
    Avatar *m_avatar;             // child
    TextLabel *m_headerLabel;     // child
    TextLabel *m_accountValue;    // child
    QPushButton *m_signOutButton; // child
    QPushButton *m_deleteButton;  // child
    Spinner *m_progress;          // child
    FailureAlert *m_alert;        // child
    QPointer<ConfirmationDialog> m_confirmation;
};

} // namespace tandro
