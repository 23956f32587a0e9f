// DetailViewState: what the task detail pane knows beyond the Store and the main panel's controller: its copy of the
// task, the transient state its sections share (link field, composer entries, pickers, the notes' edit request…),
// the two-way binding of the task through the Store, the open composer's route, the drop and file-dialog rules and
// the footer notice's 1.8 s timer on the Store's clock. One per pane, so every opening starts fresh.
#pragma once

#include "model/TaskItem.h"
#include "model/delegation/Webhook.h"
#include "platform/Async.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace tandro {

class WorkspaceController;
class Store;

// The inline picker open under a property row.
enum class PropertyPicker { status, priority, due };

// Main thread. Holds the Store and the controller weakly: without them reads fall back to the pane's own copy and
// writes do nothing. Every field is a property that tells only of a real change.
class DetailViewState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool linkFocused READ linkFocused WRITE setLinkFocused NOTIFY linkFocusedChanged)
    Q_PROPERTY(bool addingLink READ addingLink WRITE setAddingLink NOTIFY addingLinkChanged)
    Q_PROPERTY(bool isDelegating READ isDelegating WRITE setIsDelegating NOTIFY isDelegatingChanged)
    Q_PROPERTY(QString instructions READ instructions WRITE setInstructions NOTIFY instructionsChanged)
    Q_PROPERTY(bool showsSendTimes READ showsSendTimes WRITE setShowsSendTimes NOTIFY showsSendTimesChanged)
    Q_PROPERTY(std::optional<QUuid> managingSend READ managingSend WRITE setManagingSend NOTIFY managingSendChanged)
    Q_PROPERTY(bool showsOverrides READ showsOverrides WRITE setShowsOverrides NOTIFY showsOverridesChanged)
    Q_PROPERTY(QString overrideModel READ overrideModel WRITE setOverrideModel NOTIFY overrideModelChanged)
    Q_PROPERTY(QString overrideEffort READ overrideEffort WRITE setOverrideEffort NOTIFY overrideEffortChanged)
    Q_PROPERTY(QString overrideParams READ overrideParams WRITE setOverrideParams NOTIFY overrideParamsChanged)
    Q_PROPERTY(bool instructionsFocused READ instructionsFocused WRITE setInstructionsFocused NOTIFY
                   instructionsFocusedChanged)
    Q_PROPERTY(QString linkText READ linkText WRITE setLinkText NOTIFY linkTextChanged)
    Q_PROPERTY(bool importingFiles READ importingFiles WRITE setImportingFiles NOTIFY importingFilesChanged)
    Q_PROPERTY(std::optional<QUrl> previewFile READ previewFile WRITE setPreviewFile NOTIFY previewFileChanged)
    Q_PROPERTY(std::optional<QUuid> openingPhoto READ openingPhoto WRITE setOpeningPhoto NOTIFY openingPhotoChanged)
    Q_PROPERTY(bool showsRun READ showsRun WRITE setShowsRun NOTIFY showsRunChanged)
    Q_PROPERTY(
        std::optional<tandro::PropertyPicker> openPicker READ openPicker WRITE setOpenPicker NOTIFY openPickerChanged)
    Q_PROPERTY(int notesEditRequest READ notesEditRequest WRITE setNotesEditRequest NOTIFY notesEditRequestChanged)

public:
    static constexpr std::chrono::milliseconds NoticeDuration{1800};

    DetailViewState(const TaskItem &task, WorkspaceController &controller, QObject *parent = nullptr);
    ~DetailViewState() override;

    WorkspaceController *controller() const;
    Store *store() const;

    // The task as the pane last read it from the Store (its own copy once the Store no longer holds it).
    const TaskItem &task() const { return m_task; }
    // Reading the binding: the Store's task with this id, else the pane's copy.
    TaskItem boundTask() const;
    // Writing the binding: the edited task to the Store, which keeps it at once, records undo and writes it behind.
    void writeTask(const TaskItem &edited);

    // The route whose composer is open: the Store's route named by the controller's `delegateComposer`.
    std::optional<Webhook> composerRoute() const;
    // The composer sends a follow-up: the task already has a delegation.
    bool isFollowUp() const;
    // Sending is held back: a send is in flight, or the per-send parameters or options do not check out.
    bool sendBlocked() const;
    // The titles of the unfinished tasks this one blocks, in the Store's order.
    QStringList blockedTitles() const;

    // Instructions and per-send options emptied, the send-time and option lists closed.
    void resetComposerEntries();
    // The controller's notice cleared; nothing is told when there is none.
    void clearDetailNotice();
    // The composer closed (and with it its send time), then the notice cleared: the pane appearing and going.
    void clearComposerAndNotice();

    // A drop on the pane, in order: a local file is uploaded, a folder is skipped, a web address becomes a link,
    // and any other address is refused with the refusal sound. Accepted when anything was dropped.
    bool attachDroppedURLs(const QList<QUrl> &urls);
    // The files chosen in the open dialog are uploaded in order; an address that is not a local file is reported
    // through the Store's error message.
    void attachImportedFiles(const QList<QUrl> &urls);
    // What a refused drop sounds like; the desktop's beep unless a test listens.
    void setRefusalSound(std::function<void()> sound) { m_refusalSound = std::move(sound); }
    // Plays it: an address refused, typed or dropped.
    void refuse() const
    {
        if (m_refusalSound) {
            m_refusalSound();
        }
    }

    // --- Fields
    bool linkFocused() const { return m_linkFocused; }
    void setLinkFocused(bool value);
    bool addingLink() const { return m_addingLink; }
    void setAddingLink(bool value);
    bool isDelegating() const { return m_isDelegating; }
    void setIsDelegating(bool value);
    const QString &instructions() const { return m_instructions; }
    void setInstructions(const QString &value);
    bool showsSendTimes() const { return m_showsSendTimes; }
    void setShowsSendTimes(bool value);
    const std::optional<QUuid> &managingSend() const { return m_managingSend; }
    void setManagingSend(const std::optional<QUuid> &value);
    bool showsOverrides() const { return m_showsOverrides; }
    void setShowsOverrides(bool value);
    const QString &overrideModel() const { return m_overrideModel; }
    void setOverrideModel(const QString &value);
    const QString &overrideEffort() const { return m_overrideEffort; }
    void setOverrideEffort(const QString &value);
    const QString &overrideParams() const { return m_overrideParams; }
    void setOverrideParams(const QString &value);
    bool instructionsFocused() const { return m_instructionsFocused; }
    void setInstructionsFocused(bool value);
    const QString &linkText() const { return m_linkText; }
    void setLinkText(const QString &value);
    bool importingFiles() const { return m_importingFiles; }
    void setImportingFiles(bool value);
    const std::optional<QUrl> &previewFile() const { return m_previewFile; }
    void setPreviewFile(const std::optional<QUrl> &value);
    const std::optional<QUuid> &openingPhoto() const { return m_openingPhoto; }
    void setOpeningPhoto(const std::optional<QUuid> &value);
    bool showsRun() const { return m_showsRun; }
    void setShowsRun(bool value);
    const std::optional<PropertyPicker> &openPicker() const { return m_openPicker; }
    void setOpenPicker(const std::optional<PropertyPicker> &value);
    int notesEditRequest() const { return m_notesEditRequest; }
    void setNotesEditRequest(int value);

    // Whether the notice timer is waiting to clear a notice.
    bool isNoticeTimerRunning() const { return m_noticeTimer.isRunning(); }

signals:
    // The Store's copy of the task changed (or the Store went); task() holds the new one.
    void taskChanged();
    // The Store's tasks changed; the blocked tasks may have.
    void blockedTasksChanged();
    // The route of the open composer may have changed (the controller's choice, or the Store's routes).
    void composerRouteChanged();

    void linkFocusedChanged();
    void addingLinkChanged();
    void isDelegatingChanged();
    void instructionsChanged();
    void showsSendTimesChanged();
    void managingSendChanged();
    void showsOverridesChanged();
    void overrideModelChanged();
    void overrideEffortChanged();
    void overrideParamsChanged();
    void instructionsFocusedChanged();
    void linkTextChanged();
    void importingFilesChanged();
    void previewFileChanged();
    void openingPhotoChanged();
    void showsRunChanged();
    void openPickerChanged();
    void notesEditRequestChanged();

private:
    void readTask();
    void restartNoticeTimer();

    QPointer<WorkspaceController> m_controller;
    QPointer<Store> m_store;
    TaskItem m_task;
    std::function<void()> m_refusalSound;
    TaskHandle m_noticeTimer;
    std::optional<QString> m_timedNotice; // the notice the timer runs for

    bool m_linkFocused = false;
    bool m_addingLink = false;
    bool m_isDelegating = false;
    QString m_instructions;
    bool m_showsSendTimes = false;
    std::optional<QUuid> m_managingSend;
    bool m_showsOverrides = false;
    QString m_overrideModel;
    QString m_overrideEffort;
    QString m_overrideParams;
    bool m_instructionsFocused = false;
    QString m_linkText;
    bool m_importingFiles = false;
    std::optional<QUrl> m_previewFile;
    std::optional<QUuid> m_openingPhoto;
    bool m_showsRun = false;
    std::optional<PropertyPicker> m_openPicker;
    int m_notesEditRequest = 0;
};

} // namespace tandro

Q_DECLARE_METATYPE(tandro::PropertyPicker)
