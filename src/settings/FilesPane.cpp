// The Files pane.
#include "settings/FilesPane.h"

#include "platform/Errors.h"
#include "settings/StorageUsageMeter.h"
#include "store/FileLockRules.h"
#include "store/Store.h"
#include "ui/CheckAction.h"
#include "ui/ConfirmationDialog.h"
#include "ui/FailureAlert.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/Spinner.h"
#include "ui/TextLabel.h"
#include "workspace/WorkspaceController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandro {

namespace {

// Shows the storage in use, the delete-when-done switch and the file lock, and carries out changes
// to the lock. FilesPane::apply derives what the controls show from the Store and m_state; Store
// signals, dialog results and finished requests lead back to it. For a lock change, the switch or
// button sets a flag in m_state, apply opens the matching dialog, and its answer goes to
// submitPassword or unlock. Those set isWorking, which holds off a second change, and start
// runFileLockChange, which awaits the Store and clears it.
constexpr int DeleteAfterHours = 48;

// The prompt is also the accessible name, because the placeholder disappears once something is
// typed. The field has no parent yet; the dialog's layout gives it one.
QLineEdit *makePasswordField(const QString &prompt)
{
    auto *field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(prompt);
    field->setAccessibleName(prompt);
    // Nothing typed here goes to an input method's history or a clipboard.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

} // namespace

// Three states of the lock are told apart: locked, unlocked and not yet known. With a Store but no
// answer yet, the switch is off and disabled, so nobody can act on a guess. With filesLocked true
// and a request under way, it stays on but disabled, and the password button shows, also disabled,
// beside the spinner.
FileLockLook fileLockLook(bool hasStore, std::optional<bool> filesLocked, bool isWorking)
{
    FileLockLook look;
    // An empty optional compares unequal to true, so an unknown lock counts as not locked here.
    const bool locked = hasStore && filesLocked == true;
    look.toggleOn = locked;
    look.toggleEnabled = hasStore && filesLocked.has_value() && !isWorking;
    look.showsChangePassword = locked;
    look.changePasswordEnabled = !isWorking;
    look.showsProgress = isWorking;
    look.passwordTitle = locked ? QStringLiteral("New file password") : QStringLiteral("Lock files");
    look.passwordConfirm = locked ? QStringLiteral("Change") : QStringLiteral("Lock");
    return look;
}

bool deleteDoneFilesShown(bool hasStore, const std::optional<UserSettings> &settings)
{
    return !hasStore || !settings || settings->deleteDoneFiles;
}

// FilePasswordDialog

FilePasswordDialog::FilePasswordDialog(const QString &title, const QString &confirm, QWidget *parent)
    : QDialog(parent)
    , m_password(makePasswordField(QStringLiteral("Password")))
    , m_repeated(makePasswordField(QStringLiteral("Repeat password")))
    , m_confirm(new QPushButton(confirm))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    // The dialog frees itself after closing. The pane's QPointer then turns null, which is what
    // lets FilesPane::apply make a new dialog next time.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *heading = new TextLabel(Theme::font(TextStyle::headline), Hierarchy::primary);
    heading->setText(title);
    auto *message = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary);
    message->setText(QString(Message));
    message->setWordWrap(true);
    m_confirm->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    column->addWidget(heading);
    column->addWidget(message);
    column->addWidget(m_password);
    column->addWidget(m_repeated);
    column->addSpacing(6);
    column->addLayout(buttons);
    setFixedWidth(340);

    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // Taken and emptied at once, so nothing typed stays in the dialog whatever the request does.
        QString password = m_password->text();
        QString repeated = m_repeated->text();
        clearFields();
        // accept comes first, so the pane's finished handler has cleared choosingPassword before
        // submitted arrives. The deletion on close waits for the event loop, so the dialog can
        // still emit here.
        accept();
        emit submitted(std::move(password), std::move(repeated));
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The Cancel button and the Escape key both end in rejected, so either way the fields are
    // emptied.
    connect(this, &QDialog::rejected, this, &FilePasswordDialog::clearFields);
}

void FilePasswordDialog::clearFields()
{
    m_password->clear();
    m_repeated->clear();
}

// FilesPane

QCoro::Task<> runFileLockChange(QPointer<Store> store, QPointer<FilesPane> pane, std::optional<QString> password)
{
    // The outcome is gathered here and shown after the try block, so success, failure and
    // cancellation all pass the one place that clears isWorking.
    std::optional<QString> failure;
    try {
        if (store && password) {
            // The exchange leaves the coroutine's own parameter empty, so the password isn't held
            // there while the request runs.
            co_await store->lockFiles(*std::exchange(password, std::nullopt));
        } else if (store) {
            // No password means unlock. If the Store has already gone, neither branch runs and
            // only the pane's state is brought up to date.
            co_await store->unlockFiles();
        }
    } catch (const CancelledError &) {
        // The Store went away (sign-out or quit); nothing to tell.
    } catch (const AppError &error) {
        failure = error.message();
    } catch (const std::exception &) {
        failure = QStringLiteral("Tandro couldn't save that. Please try again.");
    }
    // The pane may have been destroyed during the await, so it is checked only now. Its state is
    // copied now as well, which keeps changes made while the request ran.
    if (pane) {
        FilePaneState state = pane->m_state;
        if (failure) {
            state.errorMessage = failure;
        }
        state.isWorking = false;
        pane->setState(std::move(state));
    }
}

FilesPane::FilesPane(WorkspaceController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_meter(new StorageUsageMeter)
    , m_deleteDone(new QCheckBox(QStringLiteral("Delete files when done")))
    , m_lock(new QCheckBox(QStringLiteral("Lock files")))
    , m_progress(new Spinner(10))
    , m_changePassword(new QPushButton(QStringLiteral("Change Password…")))
    , m_alert(new FailureAlert(AlertTitle, this, [this] {
        // Dismissing the alert clears the message; otherwise the next apply would hand the same
        // failure to the alert again.
        if (m_state.errorMessage) {
            m_state.errorMessage.reset();
            apply();
        }
    }))
{
    m_progress->setAccessibleName(QStringLiteral("Changing the lock"));

    auto *form = new SettingsForm(this);
    form->addSectionWith(new SettingsHero(SettingsPane::files, *settingsPaneHeaderText(SettingsPane::files)));
    m_meterSection = form->addSectionWith(m_meter);
    // DeleteAfterHours serves only this sentence; the pane does no deleting and runs no timer.
    form->addSection(std::nullopt,
                     QStringLiteral("Files attached to a task are deleted ") + QString::number(DeleteAfterHours) +
                         QStringLiteral(" hours after it's marked done, so finished work stops holding storage. The "
                                        "task, its notes and its links stay."))
        ->addRow(m_deleteDone);
    SettingsSection *lock = form->addSection(
        std::nullopt, QStringLiteral("Your files open only with a password you choose, or with any of your agent keys. "
                                     "Off, a file's link opens for anyone who has it."));
    auto *lockRow = new QWidget;
    auto *lockLine = new QHBoxLayout(lockRow);
    lockLine->setContentsMargins(0, 0, 0, 0);
    lockLine->setSpacing(6);
    lockLine->addWidget(m_lock, 0, Qt::AlignVCenter);
    lockLine->addWidget(m_progress, 0, Qt::AlignVCenter);
    lockLine->addStretch(1);
    lock->addRow(lockRow);
    m_changePasswordRow = lock->addRowOf({m_changePassword}, 0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);

    whenToggled(m_deleteDone, this, [this](bool on) {
        if (m_store) {
            // The Store's settings remain the source: apply reads them back after this write, so
            // the box shows what they hold and not merely the click.
            m_store->setDeleteDoneFiles(on);
        }
        // Without a Store the switch shows on and ignores the change.
        apply();
    });
    // The switch never changes the lock by itself: on asks for a password, off asks to confirm.
    whenToggled(m_lock, this, [this](bool on) {
        FilePaneState state = m_state;
        (on ? state.choosingPassword : state.confirmingUnlock) = true;
        setState(std::move(state));
        // The click has already flipped the box, and setState returns early when the flag was set
        // before. This call puts the box back to the real lock state in that case too.
        apply();
    });
    connect(m_changePassword, &QPushButton::clicked, this, [this] {
        FilePaneState state = m_state;
        state.choosingPassword = true;
        setState(std::move(state));
    });
    // storeChanged reports later changes only, so attachStore is also called once for the Store
    // that exists now.
    connect(&controller, &WorkspaceController::storeChanged, this, &FilesPane::attachStore);
    attachStore();
}

// The dialogs are children of the pane and could still send finished while it is being torn down.
// They are disconnected first, so no handler runs on a half-destroyed pane.
FilesPane::~FilesPane()
{
    m_fetch.cancel();
    for (QDialog *dialog :
         {static_cast<QDialog *>(m_passwordDialog.data()), static_cast<QDialog *>(m_unlockConfirmation.data())}) {
        if (dialog != nullptr) {
            dialog->disconnect(this);
            dialog->deleteLater();
        }
    }
}

void FilesPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the pane again replaces an earlier fetch, so at most one held in m_fetch is current.
    // The answer arrives through filesLockedChanged, which runs apply.
    m_fetch.cancel();
    if (m_store) {
        m_fetch = TaskHandle::start([store = m_store](CancelToken) -> QCoro::Task<> {
            if (store) {
                co_await store->fetchFileLock();
            }
        });
    }
}

void FilesPane::hideEvent(QHideEvent *event)
{
    // Only the fetch of the lock's state stops here. A lock or unlock request isn't held in
    // m_fetch and carries on.
    m_fetch.cancel();
    QWidget::hideEvent(event);
}

void FilesPane::attachStore()
{
    Store *store = m_controller ? m_controller->store() : nullptr;
    if (store != m_store) {
        if (m_store) {
            // The old Store may live on for a while, and its signals must no longer refresh a pane
            // that shows another one.
            m_store->disconnect(this);
        }
        m_store = store;
        if (m_store) {
            connect(m_store, &Store::attachmentsChanged, this, &FilesPane::apply);
            connect(m_store, &Store::settingsChanged, this, &FilesPane::apply);
            connect(m_store, &Store::filesLockedChanged, this, &FilesPane::apply);
        }
    }
    // Runs even when the pointers match: a destroyed Store has already turned m_store null, so the
    // comparison sees no change although the controls must be updated.
    apply();
}

void FilesPane::setState(FilePaneState state)
{
    // Stops needless rounds: a dialog's finished handler often sets a flag that is already false,
    // and that must not run apply again.
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    apply();
}

// Can be called at any time and as often as needed: it sets each control from current values and
// opens a dialog only if its flag is set and none exists.
void FilesPane::apply()
{
    const bool hasStore = m_store != nullptr;
    m_meterSection->setVisible(hasStore);
    if (hasStore) {
        const Store::StorageUsage usage = m_store->storageUsage();
        m_meter->setUsage(usage.bytes, usage.files);
    }
    setCheckedQuietly(m_deleteDone, deleteDoneFilesShown(hasStore, hasStore ? m_store->settings() : std::nullopt));

    const FileLockLook look =
        fileLockLook(hasStore, hasStore ? m_store->filesLocked() : std::nullopt, m_state.isWorking);
    setCheckedQuietly(m_lock, look.toggleOn);
    m_lock->setEnabled(look.toggleEnabled);
    m_progress->setVisible(look.showsProgress);
    m_changePasswordRow->setVisible(look.showsChangePassword);
    m_changePassword->setEnabled(look.changePasswordEnabled);

    // The titles are chosen once, when the dialog is made. A lock state that changes while it is
    // open doesn't alter them.
    if (m_state.choosingPassword && !m_passwordDialog) {
        m_passwordDialog = new FilePasswordDialog(look.passwordTitle, look.passwordConfirm, this);
        connect(m_passwordDialog, &FilePasswordDialog::submitted, this, &FilesPane::submitPassword);
        // finished follows both confirming and cancelling. Without clearing the flag, the next
        // apply after the dialog's deletion would open it again.
        connect(m_passwordDialog, &QDialog::finished, this, [this] {
            FilePaneState state = m_state;
            state.choosingPassword = false;
            setState(std::move(state));
        });
        m_passwordDialog->open();
    }
    if (m_state.confirmingUnlock && !m_unlockConfirmation) {
        m_unlockConfirmation = new ConfirmationDialog(
            UnlockTitle,
            QStringLiteral("Every file goes back to a public link that opens for anyone who has it, and the password "
                           "is forgotten."),
            QStringLiteral("Unlock Files"), this);
        connect(m_unlockConfirmation, &ConfirmationDialog::confirmed, this, &FilesPane::unlock);
        connect(m_unlockConfirmation, &QMessageBox::finished, this, [this] {
            FilePaneState state = m_state;
            state.confirmingUnlock = false;
            setState(std::move(state));
        });
        m_unlockConfirmation->open();
    }
    m_alert->follow(m_state.errorMessage);
}

void FilesPane::submitPassword(QString password, QString repeated)
{
    // Changes are collected in a copy and set together, so apply runs once with the final state
    // and not with something halfway.
    FilePaneState state = m_state;
    state.choosingPassword = false;
    // A problem never reaches the network.
    if (const std::optional<QString> problem = fileLockPasswordProblem(password, repeated)) {
        state.errorMessage = problem;
        setState(std::move(state));
        return;
    }
    // The Store can go, or another request can start, while the dialog is open. The password is
    // then dropped without a request.
    if (!m_store || state.isWorking) {
        setState(std::move(state));
        return;
    }
    state.isWorking = true;
    // Shown before the task starts, so the spinner is visible and the switch disabled from the
    // outset, and the task's end can't be overwritten by this older state.
    setState(std::move(state));
    // The password lives on only in the request's own task.
    TaskHandle::start([store = m_store, pane = QPointer(this), password = std::move(password)](CancelToken) mutable {
        // The string becomes a filled optional, which runFileLockChange reads as a wish to lock;
        // the lambda's own copy is left empty.
        return runFileLockChange(store, pane, std::exchange(password, QString()));
    });
}

void FilesPane::unlock()
{
    if (!m_store || m_state.isWorking) {
        return;
    }
    FilePaneState state = m_state;
    state.confirmingUnlock = false;
    state.isWorking = true;
    setState(std::move(state));
    // The empty optional asks runFileLockChange to unlock.
    TaskHandle::start(
        [store = m_store, pane = QPointer(this)](CancelToken) { return runFileLockChange(store, pane, std::nullopt); });
}

} // namespace tandro
