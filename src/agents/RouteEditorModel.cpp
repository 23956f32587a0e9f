// The route editor's state, derived values and actions.
#include "agents/RouteEditorModel.h"

#include "listener/DelegateListenerController.h"
#include "platform/Errors.h"
#include "platform/Observable.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "workspace/WorkspaceController.h"

#include <QLoggingCategory>

namespace tandro {
namespace {

Q_LOGGING_CATEGORY(lcRouteEditor, "tandro.agents.routes")

// The agent API's own words when a failure carries no sentence of ours.
const QString &fallbackFailure()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QString text = QStringLiteral("Tandro couldn't save that. Please try again.");
    return text;
}

// Gives the words that fit inside a sentence. Without another Mac's name the route footer reads
// “Runs on this Mac through Claude Code or Codex…”.
QString macNameInText(const RouteEditorState &state, const MacContext &macs)
{
    return otherMacName(state.draft.listenerId, macs).value_or(QStringLiteral("this Mac"));
}

} // namespace

// Derived from its arguments alone, with nothing remembered between calls, so recompute() can run
// it after any change.
RouteSheetLook routeSheetLook(const RouteEditorState &state, const QList<ParamRow> &rows, const MacContext &macs)
{
    RouteSheetLook look;
    look.isMac = state.draft.kind == Webhook::Kind::mac;
    look.isSaved = state.hook.has_value();
    if (look.isMac) {
        look.namePlaceholder = QStringLiteral("Claude Code on Mac");
        look.routeFooter = QStringLiteral("Runs on ") + macNameInText(state, macs) +
                           QStringLiteral(" through Claude Code or Codex while the Delegate Listener is on. "
                                          "Nothing to host.");
        look.paramsFooter = QStringLiteral("Handed to the CLI with every task — in the prompt, and as "
                                           "BREVANTI_PARAM_<NAME> in its environment. Not for secrets.");
    } else {
        look.namePlaceholder = QStringLiteral("n8n");
        look.showsUrl = true;
        look.routeFooter = QStringLiteral("Tandro POSTs the task to this URL as JSON.");
        look.paramsFooter =
            QStringLiteral("Sent as `params` with every task. Not for secrets — use the signing secret below.");
    }
    // Empty means valid. A message here disables the save button below and also makes save()
    // return early, so both follow the same rule.
    look.validationMessage = routeValidationMessage(state.draft, rows);
    look.cancelTitle = look.isSaved ? QStringLiteral("Done") : QStringLiteral("Cancel");
    look.saveTitle = look.isSaved ? QStringLiteral("Save") : QStringLiteral("Add Route");
    // A valid draft being sent has isSaving set, so the button is off until the answer comes,
    // though nothing is wrong with the draft.
    look.canSave = !state.isSaving && !look.validationMessage;
    look.showsCredential = look.isSaved;
    look.showsDelete = look.isSaved;
    // Only a saved route has a credential, so its header goes by the saved kind and not by the
    // draft's.
    if (state.hook) {
        look.credentialHeader = state.hook->kind == Webhook::Kind::mac ? QStringLiteral("Use it from anywhere")
                                                                       : QStringLiteral("Signing secret");
    }
    return look;
}

// Works from the draft and from what is known of the Macs. It must also give a usable form when
// the runner has reported no models at all.
MacSectionLook macSectionLook(const RouteEditorState &state, const MacContext &macs)
{
    const RouteDraft &draft = state.draft;
    MacSectionLook look;
    // With one visible Mac there is nothing to choose, unless the draft already names a Mac. Then
    // the picker stays, so that the choice can be seen and undone.
    look.showsRunsOn = macs.visibleListeners.size() > 1 || draft.listenerId.has_value();
    look.runsOnOptions = runsOnOptions(draft.listenerId, macs);
    // An empty string stands for “no particular Mac” when the option is looked up.
    look.runsOnIndex = optionIndex(look.runsOnOptions, draft.listenerId ? uuidText(*draft.listenerId) : QString());
    look.runsOnFooter = draft.listenerId ? QStringLiteral("Only that Mac runs it. Sent while it isn't listening, the "
                                                          "task waits for it — up to a day.")
                                         : QStringLiteral("Whichever of your Macs is listening takes it first.");
    look.runner = draft.runner;
    look.status = runnerStatus(draft, macs);

    const std::optional<CLIHealth> health = runnerHealth(draft, macs);
    const QList<CLIModel> models = runnerModels(health);
    const std::optional<CLIModel> selected = selectedModel(models, draft.model);
    // There are three cases. Without models there is a plain field and no switch. With models
    // there is a picker and “type instead”, and once customModel is set, a field and “pick from
    // list”.
    look.showsModelPicker = !models.isEmpty() && !state.customModel;
    if (look.showsModelPicker) {
        look.modelOptions = modelOptions(models, draft.model);
        look.modelIndex = optionIndex(look.modelOptions, draft.model);
        if (selected && nonBlank(selected->detail)) {
            look.modelDetail = selected->detail;
        }
        look.showsTypeInstead = true;
    } else {
        look.showsPickFromList = !models.isEmpty();
    }
    // What is known of the model decides the effort control. An unlisted model gets a free field,
    // because its levels are unknown; a listed one without levels gets nothing; a listed one with
    // levels gets a picker of just those.
    if (!selected) {
        look.effortControl = MacSectionLook::EffortControl::field;
    } else if (selected->efforts.isEmpty()) {
        look.effortControl = MacSectionLook::EffortControl::none;
    } else {
        look.effortControl = MacSectionLook::EffortControl::picker;
        look.effortOptions = effortOptions(*selected);
        look.effortIndex = optionIndex(look.effortOptions, draft.effort);
    }
    const QString macName = macNameInText(state, macs);
    // Goes by whether there is a list, not by whether the picker shows, so typing a model by hand
    // doesn't change the footer to “hasn't listed its models”.
    if (!models.isEmpty()) {
        look.modelFooter = QStringLiteral("Read from ") + displayName(draft.runner) +
                           QStringLiteral(" itself, not a list in this app.");
    } else {
        look.modelFooter = displayName(draft.runner) + QStringLiteral(" hasn't listed its models on ") + macName +
                           QStringLiteral(", so type one — the CLI has the last word.");
    }

    // Access level and folder have no fields of their own in the draft: both are read from its
    // params, where setAccess() and setFolderText() write them.
    const AIAccess access = accessLevel(draft.params);
    look.accessIndex = accessIndex(access);
    look.folderText = draft.params.value(FolderParam);
    // The default folder known here is this Mac's. For another Mac the placeholder stays general,
    // and choosing is off because a local chooser would offer the wrong disk.
    const bool remote = namesAnotherMac(draft.listenerId, macs);
    look.folderPlaceholder = remote ? QStringLiteral("Its default folder") : macs.defaultFolder;
    look.canChooseFolder = !remote;
    look.onTheMacFooter =
        accessHelp(access) + QStringLiteral(" Leave the folder blank to use the default folder (Settings → Delegate "
                                            "Listener). A project with its own folder overrides this one.");
    return look;
}

// Describes the credential of a saved route. Without a hook it returns an untouched look, since
// there is no route to hold a credential.
CredentialLook credentialLook(const RouteEditorState &state)
{
    CredentialLook look;
    if (!state.hook) {
        return look;
    }
    const Webhook &hook = *state.hook;
    look.isMac = hook.kind == Webhook::Kind::mac;
    const bool hasHint = hook.secretHint.has_value();
    // A revealed credential takes precedence over the hint, so value and hint are never both
    // filled. Once `revealed` is cleared, the hint comes back.
    if (state.revealed) {
        look.isRevealed = true;
        look.revealedValue = shownCredential(*state.revealed);
        look.revealedUrl = state.revealed->url;
    } else if (hasHint) {
        look.hintLabel = look.isMac ? QStringLiteral("Inbound token") : QStringLiteral("Signing secret");
        look.hintText = *hook.secretHint;
    }
    if (look.isMac) {
        // The hint doubles as the sign that a credential exists: with one the action replaces and
        // can be undone by removal, without one it creates and there is no remove title.
        look.primaryTitle = hasHint ? QStringLiteral("Rotate Token") : QStringLiteral("Create Inbound Token");
        if (hasHint) {
            look.removeTitle = QStringLiteral("Revoke Token");
        }
        look.footer = QStringLiteral("A token lets a script, Shortcut or n8n queue work for this route: POST "
                                     "{\"prompt\": …} to its URL with “Authorization: Bearer <token>”. Only a hash is "
                                     "kept; rotating or revoking stops the old one at once.");
    } else {
        look.primaryTitle = hasHint ? QStringLiteral("Generate a New Secret") : QStringLiteral("Generate a Secret");
        look.showsOwnSecret = true;
        if (hasHint) {
            look.removeTitle = QStringLiteral("Remove Secret");
        }
        look.footer = QStringLiteral("Lets your receiver know it's Tandro: sent as “Authorization: Bearer <secret>”, "
                                     "with “X-Brevanti-Signature: t=…,v1=<HMAC-SHA256 of t.body>”.");
    }
    // One flag turns off all the actions, because startCredential() would ignore a second one
    // while the first is running.
    look.actionsEnabled = !state.isCredentialBusy;
    return look;
}

// The order matters: the hook is stored first, the draft is made from the stored hook, and the
// rows are made from the draft's params. The last two calls fill the Mac context and work out the
// first looks, so the model can be read as soon as it is built.
RouteEditorModel::RouteEditorModel(WorkspaceController *controller, DelegateListenerController *listener,
                                   std::optional<Webhook> route, Webhook::Kind kind, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_listener(listener)
{
    m_state.hook = std::move(route);
    m_state.draft = initialDraft(m_state.hook, kind);
    m_rows = new ParamRowsModel(paramRowsOf(m_state.draft.params), this);
    connect(m_rows, &ParamRowsModel::rowsEdited, this, &RouteEditorModel::recompute);
    if (m_controller) {
        // The new store has to be followed before the Macs are read again; otherwise its later
        // changes would go unheard.
        connect(m_controller, &WorkspaceController::storeChanged, this, [this] {
            followStore();
            refreshMacs();
        });
    }
    if (m_listener) {
        // All of these feed MacContext, so each simply has the whole context read anew.
        for (auto signal :
             {&DelegateListenerController::healthChanged, &DelegateListenerController::isCheckingHealthChanged,
              &DelegateListenerController::isEnabledChanged, &DelegateListenerController::defaultFolderChanged}) {
            connect(m_listener, signal, this, &RouteEditorModel::refreshMacs);
        }
    }
    followStore();
    refreshMacs();
}

// Stops only the opening work. A save or credential call isn't cancelled here; it finds its
// guarded pointer null and ends without reporting.
RouteEditorModel::~RouteEditorModel()
{
    m_opening.cancel();
}

Store *RouteEditorModel::store() const
{
    return m_controller ? m_controller->store() : nullptr;
}

// Drops the connections to the former store before making new ones. Without that a store still
// alive after a switch would go on triggering refreshes, and following the same store twice would
// double them.
void RouteEditorModel::followStore()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_storeConnections)) {
        disconnect(connection);
    }
    m_storeConnections.clear();
    m_followedStore = store();
    if (m_followedStore) {
        m_storeConnections.append(
            connect(m_followedStore, &Store::listenersChanged, this, &RouteEditorModel::refreshMacs));
        // Visible Macs include those a route names.
        m_storeConnections.append(
            connect(m_followedStore, &Store::webhooksChanged, this, &RouteEditorModel::refreshMacs));
    }
}

// Builds a whole new context instead of patching the old one, so nothing of a former store or
// listener stays behind. Without a store the Mac lists are empty and hasStore is false.
void RouteEditorModel::refreshMacs()
{
    MacContext macs;
    Store *current = store();
    macs.hasStore = current != nullptr;
    if (m_listener) {
        macs.thisMacId = m_listener->listenerId();
        macs.thisHealth = m_listener->health();
        macs.thisIsEnabled = m_listener->isEnabled();
        macs.thisIsChecking = m_listener->isCheckingHealth();
        macs.defaultFolder = m_listener->defaultFolder();
    }
    if (current) {
        macs.listeners = current->listeners();
        macs.visibleListeners = current->visibleListeners();
    }
    // The time is taken here and not in recompute(), so looks worked out after a mere edit still
    // use the time of the last refresh.
    macs.now = TimeContext::now();
    m_macs = std::move(macs);
    recompute();
}

// Has to run after every change to m_state, the rows or m_macs, as the looks are stored and not
// worked out on reading. save() relies on this too, since it trusts the validation message in
// m_sheetLook.
void RouteEditorModel::recompute()
{
    publish(this, m_sheetLook, routeSheetLook(m_state, m_rows->rows(), m_macs), &RouteEditorModel::sheetLookChanged);
    publish(this, m_macLook, macSectionLook(m_state, m_macs), &RouteEditorModel::macLookChanged);
    publish(this, m_credentialLook, tandro::credentialLook(m_state), &RouteEditorModel::credentialLookChanged);
}

// Starts the loading that an opened sheet needs. A second call cancels the first. The task doesn't
// hold the model: results come back through the store's and listener's signals, which lead to
// refreshMacs().
void RouteEditorModel::open()
{
    m_opening.cancel();
    m_opening = TaskHandle::start([store = QPointer(store()), listener = m_listener](CancelToken token) {
        return runOpening(store, listener, token);
    });
}

// The parameters are taken by value because a coroutine keeps its own copies across each await;
// references into the caller could dangle.
QCoro::Task<> RouteEditorModel::runOpening(QPointer<Store> store, QPointer<DelegateListenerController> listener,
                                           CancelToken token)
{
    if (store) {
        co_await store->loadListeners(token);
        token.throwIfCancelled();
    }
    // Tested only now because the listener may have gone during the wait above. Health that has
    // been checked before isn't checked again, so reopening the sheet doesn't repeat that work.
    if (listener && !listener->health().checkedAt) {
        co_await listener->checkHealth();
        token.throwIfCancelled();
    }
}

// Every edit of a draft field ends here: a setter copies the draft, changes its part and passes
// the copy on. The looks are worked out again only if publish() reports a change.
void RouteEditorModel::setDraft(RouteDraft draft)
{
    if (publish(this, m_state.draft, std::move(draft), &RouteEditorModel::draftChanged)) {
        recompute();
    }
}

void RouteEditorModel::setName(const QString &name)
{
    RouteDraft next = m_state.draft;
    next.name = name;
    setDraft(std::move(next));
}

void RouteEditorModel::setUrl(const QString &url)
{
    RouteDraft next = m_state.draft;
    next.url = url;
    setDraft(std::move(next));
}

// Model and effort belong to one runner, so a switch clears both and goes back to the list. The
// early return matters: pressing the runner already chosen must not wipe them.
void RouteEditorModel::setRunner(AIRunner runner)
{
    if (runner == m_state.draft.runner) {
        return;
    }
    RouteDraft next = m_state.draft;
    next.runner = runner;
    next.model.clear();
    next.effort.clear();
    setCustomModel(false);
    setDraft(std::move(next));
}

void RouteEditorModel::setModel(const QString &model)
{
    RouteDraft next = m_state.draft;
    next.model = model;
    setDraft(std::move(next));
}

void RouteEditorModel::setEffort(const QString &effort)
{
    RouteDraft next = m_state.draft;
    next.effort = effort;
    setDraft(std::move(next));
}

void RouteEditorModel::setListenerId(const std::optional<QUuid> &listenerId)
{
    RouteDraft next = m_state.draft;
    next.listenerId = listenerId;
    setDraft(std::move(next));
}

void RouteEditorModel::setAccess(AIAccess access)
{
    RouteDraft next = m_state.draft;
    next.params = withAccess(std::move(next.params), access);
    setDraft(std::move(next));
}

void RouteEditorModel::setFolderText(const QString &text)
{
    RouteDraft next = m_state.draft;
    next.params = withFolder(std::move(next.params), text);
    setDraft(std::move(next));
}

// An empty path is a cancelled chooser and leaves the folder as it was. Otherwise the path
// replaces the folder in params.
void RouteEditorModel::chooseFolder(const QString &path, const QString &home)
{
    if (path.isEmpty()) {
        return;
    }
    RouteDraft next = m_state.draft;
    next.params.insert(FolderParam, homeRelativeFolder(path, home));
    setDraft(std::move(next));
}

void RouteEditorModel::setCustomModel(bool value)
{
    if (publish(this, m_state.customModel, value, &RouteEditorModel::customModelChanged)) {
        recompute();
    }
}

void RouteEditorModel::setHook(std::optional<Webhook> hook)
{
    if (publish(this, m_state.hook, std::move(hook), &RouteEditorModel::hookChanged)) {
        recompute();
    }
}

void RouteEditorModel::setIsSaving(bool value)
{
    if (publish(this, m_state.isSaving, value, &RouteEditorModel::isSavingChanged)) {
        recompute();
    }
}

// The error, the typed secret and the two dialog flags lie outside m_state. No look reads them, so
// their setters publish without a recompute.
void RouteEditorModel::setErrorMessage(std::optional<QString> message)
{
    publish(this, m_errorMessage, std::move(message), &RouteEditorModel::errorMessageChanged);
}

void RouteEditorModel::clearError()
{
    setErrorMessage(std::nullopt);
}

void RouteEditorModel::setRevealed(std::optional<RouteCredential> credential)
{
    if (publish(this, m_state.revealed, std::move(credential), &RouteEditorModel::revealedChanged)) {
        recompute();
    }
}

void RouteEditorModel::setTypingSecret(bool value)
{
    publish(this, m_typingSecret, value, &RouteEditorModel::typingSecretChanged);
}

void RouteEditorModel::setTypedSecret(const QString &text)
{
    publish(this, m_typedSecret, text, &RouteEditorModel::typedSecretChanged);
}

void RouteEditorModel::setConfirmingDelete(bool value)
{
    publish(this, m_confirmingDelete, value, &RouteEditorModel::confirmingDeleteChanged);
}

void RouteEditorModel::setIsCredentialBusy(bool value)
{
    if (publish(this, m_state.isCredentialBusy, value, &RouteEditorModel::isCredentialBusyChanged)) {
        recompute();
    }
}

// Does nothing without a store, during another save or with an invalid draft, so a shortcut or a
// double click can't send twice. Whether it creates or updates is settled here, by the hook as it
// stands before sending.
void RouteEditorModel::save()
{
    Store *current = store();
    if (current == nullptr || m_state.isSaving || m_sheetLook.validationMessage) {
        return;
    }
    // Sends a copy, so edits made during the save don't alter what is under way.
    const RouteDraft sent = draftToSave(m_state.draft, m_rows->rows());
    setIsSaving(true);
    std::optional<QUuid> routeId;
    if (m_state.hook) {
        routeId = m_state.hook->id;
    }
    TaskHandle::start([self = QPointer(this), store = QPointer(current), routeId, sent](CancelToken) {
        return runSave(self, store, routeId, sent);
    });
}

// Runs apart from the model, which may be deleted during the wait; `self` is tested before
// anything is reported. A failure keeps the sheet open with its draft.
QCoro::Task<> RouteEditorModel::runSave(QPointer<RouteEditorModel> self, QPointer<Store> store,
                                        std::optional<QUuid> routeId, RouteDraft sent)
{
    std::optional<Webhook> saved;
    std::optional<QString> failure;
    try {
        // Two plain branches: g++ 12 mis-compiles an await in each arm of a conditional expression (a new route was
        // sent as an update).
        if (store && routeId) {
            saved = co_await store->updateWebhook(*routeId, sent);
        } else if (store) {
            saved = co_await store->createWebhook(sent);
        }
    } catch (const CancelledError &) {
        // The store closed under the save (signed out); nothing to tell.
    } catch (const AppError &error) {
        failure = error.message();
    } catch (const std::exception &) {
        failure = fallbackFailure();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        self->setErrorMessage(failure);
    } else if (saved) {
        // The hook is set before isSaving falls. The other way round, a new route would for a
        // moment be savable without a hook, and a second save would create it twice.
        self->setHook(saved);
    }
    self->setIsSaving(false);
    // Only an update closes the sheet. After a creation routeId is empty, so the sheet stays, now
    // with “Done”, “Save” and the credential section.
    if (saved && routeId) {
        emit self->dismissRequested();
    }
}

// Hands the deletion to the store and closes without waiting for the result. The sheet is
// dismissed even when there is no store or no saved route.
void RouteEditorModel::deleteRoute()
{
    setConfirmingDelete(false);
    if (Store *current = store(); current != nullptr && m_state.hook) {
        current->deleteWebhook(m_state.hook->id);
    }
    emit dismissRequested();
}

void RouteEditorModel::rotateToken()
{
    startCredential(CredentialAction::rotateToken, std::nullopt);
}

// Passes no text, which is what sets it apart from submitOwnSecret(). The secret to show comes
// back in the store's answer.
void RouteEditorModel::generateSecret()
{
    setTypedSecret(QString());
    startCredential(CredentialAction::setSecret, std::nullopt);
}

// Clears first, so the dialog never opens with text left from an earlier try.
void RouteEditorModel::beginOwnSecret()
{
    setTypedSecret(QString());
    setTypingSecret(true);
}

void RouteEditorModel::submitOwnSecret()
{
    // The text leaves the model before anything is sent, whatever comes of it.
    QString secret = m_typedSecret;
    setTypedSecret(QString());
    setTypingSecret(false);
    startCredential(CredentialAction::setSecret, std::move(secret));
}

// Clears the text before the flag, so whoever reacts to the flag finds no secret left in the
// model.
void RouteEditorModel::cancelOwnSecret()
{
    setTypedSecret(QString());
    setTypingSecret(false);
}

void RouteEditorModel::removeCredential()
{
    startCredential(CredentialAction::remove, std::nullopt);
}

// The single way into all credential actions. It needs a saved route, since the calls go by its
// id, and lets one run at a time; a request made meanwhile is dropped, not queued.
void RouteEditorModel::startCredential(CredentialAction action, std::optional<QString> secret)
{
    Store *current = store();
    if (current == nullptr || !m_state.hook || m_state.isCredentialBusy) {
        return;
    }
    setIsCredentialBusy(true);
    TaskHandle::start([self = QPointer(this), store = QPointer(current), routeId = m_state.hook->id, action,
                       secret](CancelToken) { return runCredential(self, store, routeId, action, secret); });
}

// Carries out one action, then brings the model up to date. On failure the revealed credential and
// the hook stay as they were; on cancellation only the busy flag changes.
QCoro::Task<> RouteEditorModel::runCredential(QPointer<RouteEditorModel> self, QPointer<Store> store, QUuid routeId,
                                              CredentialAction action, std::optional<QString> secret)
{
    std::optional<RouteCredential> credential;
    std::optional<QString> failure;
    // Kept apart from `credential`, because a successful removal has no credential to return.
    bool succeeded = false;
    try {
        if (store) {
            switch (action) {
            case CredentialAction::rotateToken:
                credential = co_await store->rotateWebhookToken(routeId);
                break;
            case CredentialAction::setSecret:
                credential = co_await store->setWebhookSecret(routeId, std::move(secret));
                break;
            case CredentialAction::remove:
                co_await store->clearWebhookSecret(routeId);
                break;
            }
            succeeded = true;
        }
    } catch (const CancelledError &) {
        // The store closed under the operation; nothing to tell.
    } catch (const AppError &error) {
        failure = error.message();
    } catch (const std::exception &) {
        failure = fallbackFailure();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // The log gets a fixed sentence, without the route, the secret or the error text.
        qCInfo(lcRouteEditor) << "a credential operation on a route failed";
        self->setErrorMessage(failure);
    } else if (succeeded) {
        // After a removal `credential` is empty, so this also takes a previously revealed value
        // off the sheet.
        self->setRevealed(credential);
        if (store) {
            // The hint belongs to the route, so the route is read again from the store: this is
            // what turns “Generate a Secret” into “Generate a New Secret”. If the store no longer
            // lists it, the old hook stays.
            for (const Webhook &route : store->webhooks()) {
                if (route.id == routeId) {
                    self->setHook(route);
                    break;
                }
            }
        }
    }
    // Reached after success, failure and cancellation alike; otherwise the buttons would stay off.
    // It comes last, so that a next action starts from the updated hook.
    self->setIsCredentialBusy(false);
}

} // namespace tandro
