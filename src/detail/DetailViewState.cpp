// The detail pane's state: its fields, the binding of its task, the composer's route, drops and the notice timer.
#include "detail/DetailViewState.h"

#include "detail/SendOptions.h"
#include "model/delegation/DelegateOutcome.h"
#include "model/delegation/DelegateOverrides.h"
#include "platform/Observable.h"
#include "store/Store.h"
#include "workspace/WorkspaceController.h"

#include <QApplication>
#include <QFileInfo>

namespace tandro {

// Keeps the pane's copy of one task and its passing fields, and turns changes in the Store and the
// controller into signals the pane's widgets follow. A Store change runs readTask(), which
// refreshes the copy, while edits go out through writeTask(), built on boundTask(). The composer's
// route is never stored: it is worked out from the controller's chosen id and the Store's
// webhooks. Drops and imported files go to the Store as attachments or links. A notice from the
// controller starts a cancellable wait that clears it. Store and controller are checked for null
// before use, as either may be absent.
DetailViewState::DetailViewState(const TaskItem &task, WorkspaceController &controller, QObject *parent)
    : QObject(parent)
    , m_controller(&controller)
    , m_store(controller.store())
    , m_task(task)
    , m_refusalSound([] { QApplication::beep(); })
{
    if (m_store != nullptr) {
        // The copy is refreshed first, so a slot on blockedTasksChanged already sees the new task.
        // That signal goes out even when this task is unchanged, because the blocked titles belong
        // to other tasks.
        connect(m_store, &Store::tasksChanged, this, [this] {
            readTask();
            emit blockedTasksChanged();
        });
        // The route depends on both the webhooks and the chosen id, so a change of either is
        // passed on as a route change.
        connect(m_store, &Store::webhooksChanged, this, &DetailViewState::composerRouteChanged);
        // The task handed in may be older than the Store's. Nobody outside can be connected yet,
        // so the pane reads task() itself once it is built.
        readTask();
    }
    connect(&controller, &WorkspaceController::delegateComposerChanged, this, &DetailViewState::composerRouteChanged);
    // A send outlives the pane: the controller knows whether one of this task is still in flight.
    connect(&controller, &WorkspaceController::sendingChanged, this,
            [this] { setIsDelegating(m_controller != nullptr && m_controller->isSending(m_task.id)); });
    // Written directly, as there is no listener yet; the pane reads the value after it connects.
    m_isDelegating = controller.isSending(task.id);
    connect(&controller, &WorkspaceController::detailNoticeChanged, this, &DetailViewState::restartNoticeTimer);
    // A notice already showing sent its change signal before this object listened, so its wait is
    // started here.
    restartNoticeTimer();
}

DetailViewState::~DetailViewState()
{
    m_noticeTimer.cancel();
}

WorkspaceController *DetailViewState::controller() const
{
    return m_controller.data();
}

Store *DetailViewState::store() const
{
    return m_store.data();
}

void DetailViewState::readTask()
{
    if (m_store == nullptr) {
        return;
    }
    // A task gone from the Store leaves the last copy in place, so the pane still has something to
    // show. The copy is replaced before the signal, since slots read it through task().
    if (std::optional<TaskItem> stored = m_store->task(m_task.id); stored && *stored != m_task) {
        m_task = std::move(*stored);
        emit taskChanged();
    }
}

// Reads the Store rather than the copy, because an edit sends the whole task back: a title edit
// built on an old copy would carry old notes with it.
TaskItem DetailViewState::boundTask() const
{
    if (m_store != nullptr) {
        if (std::optional<TaskItem> stored = m_store->task(m_task.id)) {
            return *stored;
        }
    }
    return m_task;
}

void DetailViewState::writeTask(const TaskItem &edited)
{
    if (m_store != nullptr) {
        m_store->updateTask(edited);
    }
}

std::optional<Webhook> DetailViewState::composerRoute() const
{
    if (m_controller == nullptr || m_store == nullptr || !m_controller->delegateComposer()) {
        return std::nullopt;
    }
    const QUuid &id = *m_controller->delegateComposer();
    for (const Webhook &route : m_store->webhooks()) {
        if (route.id == id) {
            return route;
        }
    }
    // The chosen route is no longer in the Store. This gives the same answer as no choice at all,
    // though the controller may still hold the id.
    return std::nullopt;
}

bool DetailViewState::isFollowUp() const
{
    // Asks with the Store's present task, since the copy lags until readTask() has run.
    return m_store != nullptr && m_store->delegation(boundTask()).has_value();
}

bool DetailViewState::sendBlocked() const
{
    if (m_isDelegating) {
        return true;
    }
    const std::optional<Webhook> route = composerRoute();
    // The first argument is false because a send in flight has already returned above. The
    // namespace is spelled out because this method hides the free function of the same name.
    // Without a route the kind falls back to url.
    return tandro::sendBlocked(false, currentOverrides(m_overrideModel, m_overrideEffort, m_overrideParams),
                               route ? route->kind : Webhook::Kind::url);
}

QStringList DetailViewState::blockedTitles() const
{
    QStringList titles;
    if (m_store == nullptr) {
        return titles;
    }
    for (const TaskItem &blocked : m_store->blockedTasks(m_task.id)) {
        titles.append(blocked.title);
    }
    return titles;
}

// Runs on each change of the chosen route, before a failed send's entries are restored; the other
// way round it would wipe them.
void DetailViewState::resetComposerEntries()
{
    setInstructions(QString());
    setOverrideModel(QString());
    setOverrideEffort(QString());
    setOverrideParams(QString());
    setShowsSendTimes(false);
    setShowsOverrides(false);
}

void DetailViewState::clearDetailNotice()
{
    if (m_controller != nullptr && m_controller->detailNotice()) {
        m_controller->setDetailNotice(std::nullopt);
    }
}

void DetailViewState::clearComposerAndNotice()
{
    if (m_controller != nullptr) {
        m_controller->setDelegateComposer(std::nullopt);
    }
    clearDetailNotice();
}

// The result says whether there was anything to take, not whether anything was attached: a single
// dropped folder is skipped, yet gives true, and the drop is accepted.
bool DetailViewState::attachDroppedURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return false;
    }
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            // A folder (or a link to one) is no file to upload; it is skipped as a paste skips it.
            if (!QFileInfo(path).isDir() && m_store != nullptr) {
                m_store->attachFile(FileSource::file(path), m_task);
            }
            continue;
        }
        const QString scheme = url.scheme().toLower();
        if ((scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https")) && !url.host().isEmpty()) {
            if (m_store != nullptr) {
                m_store->addLink(url, m_task);
            }
            continue;
        }
        // Neither a file here nor a web address (smb:, a program's own scheme…): refused as a typed link is.
        refuse();
    }
    return true;
}

void DetailViewState::attachImportedFiles(const QList<QUrl> &urls)
{
    if (m_store == nullptr) {
        return;
    }
    for (const QUrl &url : urls) {
        // One address that isn't local sets the message and is passed over; the files after it are
        // still attached.
        if (!url.isLocalFile()) {
            // User info and query are left out, so a password or token in the address isn't shown.
            m_store->setErrorMessage(QStringLiteral("“%1” isn't a file on this computer, so it can't be attached.")
                                         .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
            continue;
        }
        m_store->attachFile(FileSource::file(url.toLocalFile()), m_task);
    }
}

void DetailViewState::restartNoticeTimer()
{
    const std::optional<QString> notice = m_controller != nullptr ? m_controller->detailNotice() : std::nullopt;
    // Keyed on the text: the same notice again while it shows keeps its wait.
    if (notice == m_timedNotice) {
        return;
    }
    // The old wait must end first, or it would clear the new notice before its own time was up.
    m_noticeTimer.cancel();
    // Recorded even when there is no notice, so the same text shown again later gets a full wait.
    m_timedNotice = notice;
    if (!notice || m_store == nullptr) {
        return;
    }
    SteadyClock &clock = m_store->clock();
    m_noticeTimer = TaskHandle::start([self = QPointer(this), &clock](CancelToken token) -> QCoro::Task<> {
        co_await sleepFor(clock, NoticeDuration, token);
        // The state may have gone during the sleep, and a cancelled wait must not clear the notice
        // that replaced it.
        if (self != nullptr && !token.isCancelled()) {
            // Reset before clearing: the clearing signal leads back to restartNoticeTimer(), which
            // then finds both empty and returns without cancelling the wait it is running in.
            self->m_timedNotice.reset();
            self->clearDetailNotice();
        }
    });
}

void DetailViewState::setLinkFocused(bool value)
{
    publish(this, m_linkFocused, value, &DetailViewState::linkFocusedChanged);
}

void DetailViewState::setAddingLink(bool value)
{
    publish(this, m_addingLink, value, &DetailViewState::addingLinkChanged);
}

void DetailViewState::setIsDelegating(bool value)
{
    publish(this, m_isDelegating, value, &DetailViewState::isDelegatingChanged);
}

void DetailViewState::setInstructions(const QString &value)
{
    publish(this, m_instructions, value, &DetailViewState::instructionsChanged);
}

void DetailViewState::setShowsSendTimes(bool value)
{
    publish(this, m_showsSendTimes, value, &DetailViewState::showsSendTimesChanged);
}

void DetailViewState::setManagingSend(const std::optional<QUuid> &value)
{
    publish(this, m_managingSend, value, &DetailViewState::managingSendChanged);
}

void DetailViewState::setShowsOverrides(bool value)
{
    publish(this, m_showsOverrides, value, &DetailViewState::showsOverridesChanged);
}

void DetailViewState::setOverrideModel(const QString &value)
{
    publish(this, m_overrideModel, value, &DetailViewState::overrideModelChanged);
}

void DetailViewState::setOverrideEffort(const QString &value)
{
    publish(this, m_overrideEffort, value, &DetailViewState::overrideEffortChanged);
}

void DetailViewState::setOverrideParams(const QString &value)
{
    publish(this, m_overrideParams, value, &DetailViewState::overrideParamsChanged);
}

void DetailViewState::setInstructionsFocused(bool value)
{
    publish(this, m_instructionsFocused, value, &DetailViewState::instructionsFocusedChanged);
}

void DetailViewState::setLinkText(const QString &value)
{
    publish(this, m_linkText, value, &DetailViewState::linkTextChanged);
}

// Drives the file dialog: the pane opens it on true and closes it on false, and the dialog sets
// false when it finishes.
void DetailViewState::setImportingFiles(bool value)
{
    publish(this, m_importingFiles, value, &DetailViewState::importingFilesChanged);
}

void DetailViewState::setPreviewFile(const std::optional<QUrl> &value)
{
    publish(this, m_previewFile, value, &DetailViewState::previewFileChanged);
}

void DetailViewState::setOpeningPhoto(const std::optional<QUuid> &value)
{
    publish(this, m_openingPhoto, value, &DetailViewState::openingPhotoChanged);
}

void DetailViewState::setShowsRun(bool value)
{
    publish(this, m_showsRun, value, &DetailViewState::showsRunChanged);
}

void DetailViewState::setOpenPicker(const std::optional<PropertyPicker> &value)
{
    publish(this, m_openPicker, value, &DetailViewState::openPickerChanged);
}

// A counter rather than a flag: each Tab in the title adds one, so a second request, 1 to 2, still
// counts as a change.
void DetailViewState::setNotesEditRequest(int value)
{
    publish(this, m_notesEditRequest, value, &DetailViewState::notesEditRequestChanged);
}

} // namespace tandro
