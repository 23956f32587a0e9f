// The Account pane.
#include "settings/AccountPane.h"

#include "platform/Errors.h"
#include "settings/Avatar.h"
#include "store/SessionController.h"
#include "ui/ConfirmationDialog.h"
#include "ui/FailureAlert.h"
#include "ui/SettingsForm.h"
#include "ui/Spinner.h"
#include "ui/TextLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tandro {

namespace {

// Shows the signed-in account and drives its sign-out and deletion through one small state value.
// The free functions take a state and return the next one, or what to show for it, without
// touching a widget; setState stores a changed state and apply redraws the widgets from it.
// Deletion goes from the button to the confirmation dialog, then to startDeletion and the
// runAccountDeletion coroutine, which brings the outcome back into the same state. Both coroutines
// hold guarded pointers, since the session or the pane may be gone before they are done.
const QString NoAddress = QStringLiteral("—");

QCoro::Task<> runSignOut(QPointer<SessionController> session)
{
    if (session) {
        co_await session->signOut();
    }
}

} // namespace

AccountPhase accountPhase(const AccountPaneState &state)
{
    // The fields can overlap, so the order decides: deletionStarted leaves an earlier deleteError
    // in place, and with both set the phase is deleting, not failed.
    if (state.isDeleting) {
        return AccountPhase::deleting;
    }
    if (state.deleteError) {
        return AccountPhase::failed;
    }
    return state.isConfirmingDelete ? AccountPhase::confirming : AccountPhase::idle;
}

AccountPaneState askedToDelete(AccountPaneState state)
{
    if (!state.isDeleting) {
        state.isConfirmingDelete = true;
    }
    return state;
}

AccountPaneState confirmationClosed(AccountPaneState state)
{
    state.isConfirmingDelete = false;
    return state;
}

AccountPaneState deletionStarted(AccountPaneState state)
{
    state.isConfirmingDelete = false;
    state.isDeleting = true;
    return state;
}

AccountPaneState deletionEnded(AccountPaneState state, std::optional<QString> failure)
{
    // An empty failure also clears an error left by an earlier attempt.
    state.deleteError = std::move(failure);
    state.isDeleting = false;
    return state;
}

AccountPaneState alertClosed(AccountPaneState state)
{
    state.deleteError.reset();
    return state;
}

AccountPaneLook accountPaneLook(const AccountPaneState &state, const std::optional<QString> &email)
{
    AccountPaneLook look;
    look.headerText = email.value_or(NoAddress);
    look.accountValue = look.headerText;
    look.canAskToDelete = !state.isDeleting;
    look.showsProgress = state.isDeleting;
    look.alertMessage = state.deleteError;
    return look;
}

// Waits for the session's deletion and turns an exception into a sentence for the alert. A missing
// session and a cancelled call both leave the failure empty, so the pane drops its progress
// without an alert.
QCoro::Task<> runAccountDeletion(QPointer<SessionController> session, QPointer<AccountPane> pane)
{
    std::optional<QString> failure;
    try {
        if (session) {
            co_await session->deleteAccount();
        }
    } catch (const CancelledError &) {
        // The session went away (the app is quitting); nothing to tell.
    } catch (const AppError &error) {
        failure = error.message();
    } catch (const std::exception &) {
        // Not one of ours, so it has no sentence of its own; the session's own words for a failed deletion.
        failure = QStringLiteral("The account couldn't be deleted. Please try again.");
    }
    // The pane may have been destroyed during the wait. If not, the step is applied to its state
    // as it is now, not to a copy taken at the start, so changes made meanwhile are kept.
    if (pane) {
        pane->setState(deletionEnded(pane->m_state, failure));
    }
}

AccountPane::AccountPane(SessionController &session, QWidget *parent)
    : QWidget(parent)
    , m_session(&session)
    , m_avatar(new Avatar(64))
    , m_headerLabel(new TextLabel(Theme::font(TextStyle::title3, QFont::DemiBold), Hierarchy::primary))
    , m_accountValue(new TextLabel(Theme::font(TextStyle::body), Hierarchy::secondary))
    , m_signOutButton(new QPushButton(QStringLiteral("Sign out")))
    , m_deleteButton(new QPushButton(QStringLiteral("Delete account…")))
    , m_progress(new Spinner(16))
    , m_alert(new FailureAlert(AlertTitle, this, [this] { setState(alertClosed(m_state)); }))
{
    m_headerLabel->setAlignment(Qt::AlignHCenter);
    m_headerLabel->setElideMode(Qt::ElideMiddle);
    m_accountValue->setElideMode(Qt::ElideMiddle);
    m_accountValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_accountValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_progress->setAccessibleName(QStringLiteral("Deleting the account"));

    auto *header = new QWidget;
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 8, 0, 8);
    headerColumn->setSpacing(8);
    headerColumn->addWidget(m_avatar, 0, Qt::AlignHCenter);
    headerColumn->addWidget(m_headerLabel);

    auto *form = new SettingsForm(this);
    form->addSectionWith(header);
    form->addSection()->addLabeledRow(QStringLiteral("Account"), m_accountValue);
    SettingsSection *actions = form->addSection(
        std::nullopt, QStringLiteral("Deleting the account removes everything in it — tasks, projects, links, "
                                     "history, filters and agent keys."));
    actions->addRowOf({m_signOutButton}, 0);
    actions->addRowOf({m_deleteButton, m_progress}, 10);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);

    connect(m_signOutButton, &QPushButton::clicked, this,
            [this] { TaskHandle::start([session = m_session](CancelToken) { return runSignOut(session); }); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { setState(askedToDelete(m_state)); });
    connect(&session, &SessionController::emailChanged, this, &AccountPane::apply);
    // setState ignores a state equal to the default one, so the first fill has to be done
    // directly.
    apply();
}

AccountPane::~AccountPane()
{
    // The dialog is a child, destroyed by QWidget's destructor when the pane's own members are
    // already gone. Cutting its connections first keeps a late signal from reaching setState.
    if (m_confirmation) {
        m_confirmation->disconnect(this);
        m_confirmation->deleteLater();
    }
}

void AccountPane::setState(AccountPaneState state)
{
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    apply();
}

void AccountPane::apply()
{
    const std::optional<QString> email = m_session ? m_session->email() : std::nullopt;
    const AccountPaneLook look = accountPaneLook(m_state, email);
    m_avatar->setEmail(email);
    m_headerLabel->setText(look.headerText);
    m_headerLabel->setAccessibleName(look.headerText);
    m_accountValue->setText(look.accountValue);
    m_deleteButton->setEnabled(look.canAskToDelete);
    m_progress->setVisible(look.showsProgress);

    // An address change also runs apply, so the second test is needed: without it, a run while the
    // dialog is open would put another on top.
    if (m_state.isConfirmingDelete && !m_confirmation) {
        m_confirmation = new ConfirmationDialog(
            ConfirmationTitle,
            QStringLiteral("This permanently deletes your account and everything in it. It can't be undone."),
            QStringLiteral("Delete Account"), this);
        connect(m_confirmation, &ConfirmationDialog::confirmed, this, &AccountPane::startDeletion);
        // QDialog sends finished however it is answered, so a dismissal resets the flag too. The
        // step leaves isDeleting alone, so it may come before or after startDeletion.
        connect(m_confirmation, &QMessageBox::finished, this, [this] { setState(confirmationClosed(m_state)); });
        m_confirmation->open();
    }
    m_alert->follow(look.alertMessage);
}

void AccountPane::startDeletion()
{
    if (m_state.isDeleting) {
        return;
    }
    // Disabled before anything is sent, so a second deletion cannot start.
    setState(deletionStarted(m_state));
    TaskHandle::start(
        [session = m_session, pane = QPointer(this)](CancelToken) { return runAccountDeletion(session, pane); });
}

} // namespace tandro
