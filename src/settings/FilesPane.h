// FilesPane: the Files pane: the storage the attached files take, the switch that deletes the files of
// finished tasks, and the lock that puts every file of the account behind a password (lock, change it, unlock).
// The lock lives with the site; the pane asks the Store for its state each time it is shown and keeps only the
// state of its dialogs. A password is never kept: it goes from the dialog's fields, which are emptied at once,
// straight into the request.
#pragma once

#include "model/UserSettings.h"
#include "platform/Async.h"
#include "ui/ConfirmationDialog.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tandro {

class FailureAlert;
class WorkspaceController;
class SettingsSection;
class Spinner;
class Store;
class StorageUsageMeter;
class TextLabel;

// The pane's own state; it starts afresh each time the pane is shown.
struct FilePaneState
{
    bool choosingPassword = false;
    bool confirmingUnlock = false;
    bool isWorking = false;
    std::optional<QString> errorMessage;

    bool operator==(const FilePaneState &) const = default;
};

// The lock's controls for what is known of the lock and whether a request is under way.
struct FileLockLook
{
    bool toggleOn = false;
    bool toggleEnabled = false;
    bool showsChangePassword = false;
    bool changePasswordEnabled = false;
    bool showsProgress = false;
    QString passwordTitle;   // "Lock files", or "New file password" once locked
    QString passwordConfirm; // "Lock", or "Change"

    bool operator==(const FileLockLook &) const = default;
};
FileLockLook fileLockLook(bool hasStore, std::optional<bool> filesLocked, bool isWorking);

// "Delete files when done": the settings' value; on without a Store or a settings row.
bool deleteDoneFilesShown(bool hasStore, const std::optional<UserSettings> &settings);

// The password dialog: window-modal, two fields that never show what is typed. Made for one showing.
class FilePasswordDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView Message{"Agents fetch locked files with their own Tandro key, or with this "
                                               "password. Every file you have, and every new one, is locked."};

    FilePasswordDialog(const QString &title, const QString &confirm, QWidget *parent);

    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *repeatedField() const { return m_repeated; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    // The two texts as they were when the confirm button was pressed; both fields are empty by then.
    void submitted(QString password, QString repeated);

private:
    void clearFields();

    QLineEdit *m_password;  // child
    QLineEdit *m_repeated;  // child
    QPushButton *m_confirm; // child
    QPushButton *m_cancel;  // child
};

// Main thread. Lock and unlock requests belong to the Store and go on when the pane is left; their end is shown only
// while the pane still exists.
class FilesPane final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView AlertTitle{"Couldn't change the lock"};
    static constexpr QLatin1StringView UnlockTitle{"Unlock your files?"};

    explicit FilesPane(WorkspaceController &controller, QWidget *parent = nullptr);
    ~FilesPane() override;

    const FilePaneState &state() const { return m_state; }
    SettingsSection *meterSection() const { return m_meterSection; }
    StorageUsageMeter *meter() const { return m_meter; }
    QCheckBox *deleteDoneToggle() const { return m_deleteDone; }
    QCheckBox *lockToggle() const { return m_lock; }
    QPushButton *changePasswordButton() const { return m_changePassword; }
    Spinner *progress() const { return m_progress; }
    FilePasswordDialog *passwordDialog() const { return m_passwordDialog; }
    ConfirmationDialog *unlockConfirmation() const { return m_unlockConfirmation; }
    FailureAlert *alert() const { return m_alert; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void attachStore();
    void setState(FilePaneState state);
    void apply();
    void submitPassword(QString password, QString repeated);
    void unlock();
    friend QCoro::Task<> runFileLockChange(QPointer<Store> store, QPointer<FilesPane> pane,
                                           std::optional<QString> password);

    QPointer<WorkspaceController> m_controller;
    QPointer<Store> m_store;
    FilePaneState m_state;
    TaskHandle m_fetch;
    SettingsSection *m_meterSection; // child
    StorageUsageMeter *m_meter;      // child
    QCheckBox *m_deleteDone;         // child
    QCheckBox *m_lock;               // child
    Spinner *m_progress;             // child
    QWidget *m_changePasswordRow;    // child
    QPushButton *m_changePassword;   // child
    FailureAlert *m_alert;           // child
    QPointer<FilePasswordDialog> m_passwordDialog;
    QPointer<ConfirmationDialog> m_unlockConfirmation;
};

} // namespace tandro
