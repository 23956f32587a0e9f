// RouteEditorModel: the state of one opening of the route editor and every value derived from it, with the actions
// of the sheet (edit, save, delete, the credential operations) and the work the sheet starts when it opens.
#pragma once

#include "agents/ParamRowsModel.h"
#include "agents/RouteEditorRules.h"
#include "model/delegation/RouteDraft.h"
#include "model/delegation/Webhook.h"
#include "platform/Async.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tandro {

class DelegateListenerController;
class WorkspaceController;
class Store;

// The editor's own state, as the derived values read it.
struct RouteEditorState
{
    std::optional<Webhook> hook; // the saved route; none while the route is new
    RouteDraft draft;
    bool customModel = false;
    bool isSaving = false;
    std::optional<RouteCredential> revealed;
    bool isCredentialBusy = false; // a token or secret operation is under way

    bool operator==(const RouteEditorState &) const = default;
};

// The sheet as a whole: the route section, the bar and which sections show.
struct RouteSheetLook
{
    bool isMac = false;   // the draft's kind
    bool isSaved = false; // a hook is set
    QString namePlaceholder;
    bool showsUrl = false;
    QString routeFooter;
    QString paramsFooter;
    std::optional<QString> validationMessage;
    QString cancelTitle;
    QString saveTitle;
    bool canSave = false;
    bool showsCredential = false;
    QString credentialHeader;
    bool showsDelete = false;

    bool operator==(const RouteSheetLook &) const = default;
};
RouteSheetLook routeSheetLook(const RouteEditorState &state, const QList<ParamRow> &rows, const MacContext &macs);

// The four sections of a Mac route.
struct MacSectionLook
{
    enum class EffortControl { picker, none, field };

    bool showsRunsOn = false;
    QList<RouteOption> runsOnOptions;
    int runsOnIndex = 0;
    QString runsOnFooter;
    AIRunner runner = AIRunner::claude;
    RunnerStatusLook status;
    bool showsModelPicker = false;
    QList<RouteOption> modelOptions;
    int modelIndex = -1;
    std::optional<QString> modelDetail;
    bool showsPickFromList = false; // under the typed model, when the Mac listed models
    bool showsTypeInstead = false;  // under the picker
    EffortControl effortControl = EffortControl::field;
    QList<RouteOption> effortOptions;
    int effortIndex = -1;
    QString modelFooter;
    int accessIndex = 1;
    QString folderText;
    QString folderPlaceholder;
    bool canChooseFolder = true;
    QString onTheMacFooter;

    bool operator==(const MacSectionLook &) const = default;
};
MacSectionLook macSectionLook(const RouteEditorState &state, const MacContext &macs);

// The credential section of a saved route.
struct CredentialLook
{
    bool isMac = false;               // the saved route's kind
    std::optional<QString> hintLabel; // "Inbound token" or "Signing secret" while a hint shows
    QString hintText;
    bool isRevealed = false;
    QString revealedValue;
    std::optional<QString> revealedUrl;
    QString primaryTitle;
    bool showsOwnSecret = false;
    std::optional<QString> removeTitle;
    QString footer;
    bool actionsEnabled = true;

    bool operator==(const CredentialLook &) const = default;
};
CredentialLook credentialLook(const RouteEditorState &state);

// Main thread; owned by the sheet, and made afresh for every opening. It reads the signed-in user's Store through
// the main panel's controller and this Mac's listener, and follows both as they change.
//
// The opening task belongs to the model and is cancelled with it. Save and credential tasks run to their end when
// the sheet has gone: their effect on the Store stays, and they touch the model only while it still exists. One
// credential operation runs at a time, so the credential shown is always the one the server keeps.
class RouteEditorModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<tandro::Webhook> hook READ hook NOTIFY hookChanged)
    Q_PROPERTY(tandro::RouteDraft draft READ draft NOTIFY draftChanged)
    Q_PROPERTY(bool customModel READ customModel WRITE setCustomModel NOTIFY customModelChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<tandro::RouteCredential> revealed READ revealed NOTIFY revealedChanged)
    Q_PROPERTY(bool typingSecret READ typingSecret NOTIFY typingSecretChanged)
    Q_PROPERTY(QString typedSecret READ typedSecret WRITE setTypedSecret NOTIFY typedSecretChanged)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete WRITE setConfirmingDelete NOTIFY confirmingDeleteChanged)
    Q_PROPERTY(bool isCredentialBusy READ isCredentialBusy NOTIFY isCredentialBusyChanged)
    Q_PROPERTY(tandro::RouteSheetLook sheetLook READ sheetLook NOTIFY sheetLookChanged)
    Q_PROPERTY(tandro::MacSectionLook macLook READ macLook NOTIFY macLookChanged)
    Q_PROPERTY(tandro::CredentialLook credentialLook READ credentialLook NOTIFY credentialLookChanged)

public:
    // `route` set: edit that route (`kind` is ignored); else a new route of `kind`.
    RouteEditorModel(WorkspaceController *controller, DelegateListenerController *listener,
                     std::optional<Webhook> route, Webhook::Kind kind, QObject *parent = nullptr);
    ~RouteEditorModel() override;

    const std::optional<Webhook> &hook() const { return m_state.hook; }
    const RouteDraft &draft() const { return m_state.draft; }
    bool customModel() const { return m_state.customModel; }
    bool isSaving() const { return m_state.isSaving; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<RouteCredential> &revealed() const { return m_state.revealed; }
    bool typingSecret() const { return m_typingSecret; }
    const QString &typedSecret() const { return m_typedSecret; }
    bool confirmingDelete() const { return m_confirmingDelete; }
    bool isCredentialBusy() const { return m_state.isCredentialBusy; }
    const RouteSheetLook &sheetLook() const { return m_sheetLook; }
    const MacSectionLook &macLook() const { return m_macLook; }
    const CredentialLook &credentialLook() const { return m_credentialLook; }
    const MacContext &macs() const { return m_macs; }
    ParamRowsModel *rows() const { return m_rows; }
    const RouteEditorState &state() const { return m_state; }

    // Starts the opening task: the store's Macs are read again, then this Mac's CLIs are checked once when they
    // never were. Cancelled with the model.
    void open();
    const TaskHandle &opening() const { return m_opening; }

    // Edits of the draft.
    void setName(const QString &name);
    void setUrl(const QString &url);
    // A change of runner by the user empties the model and effort and goes back to the model picker.
    void setRunner(AIRunner runner);
    void setModel(const QString &model);
    void setEffort(const QString &effort);
    void setListenerId(const std::optional<QUuid> &listenerId);
    void setAccess(AIAccess access);
    void setFolderText(const QString &text);
    // A folder picked in the chooser, stored relative to `home` where it lies inside it.
    void chooseFolder(const QString &path, const QString &home);
    void setCustomModel(bool value);

    // The bar's right button: creates or updates the route. Does nothing without a store, while a save runs or
    // while the input is refused.
    void save();
    // "Delete" in the confirmation: the route leaves the store's list at once and its row is deleted behind; the
    // sheet closes either way.
    void deleteRoute();
    void setConfirmingDelete(bool value);

    // The credential actions; each does nothing without a store or a saved route, or while another one runs.
    void rotateToken();
    void generateSecret();
    void beginOwnSecret();
    void setTypedSecret(const QString &text);
    // "Set": sends the typed text as it stands and forgets it here.
    void submitOwnSecret();
    void cancelOwnSecret();
    void removeCredential();

    // The alert was closed.
    void clearError();

signals:
    void hookChanged();
    void draftChanged();
    void customModelChanged();
    void isSavingChanged();
    void errorMessageChanged();
    void revealedChanged();
    void typingSecretChanged();
    void typedSecretChanged();
    void confirmingDeleteChanged();
    void isCredentialBusyChanged();
    void sheetLookChanged();
    void macLookChanged();
    void credentialLookChanged();
    // The sheet should close: a saved update, or a delete.
    void dismissRequested();

private:
    enum class CredentialAction { rotateToken, setSecret, remove };

    Store *store() const;
    void setDraft(RouteDraft draft);
    void setHook(std::optional<Webhook> hook);
    void setIsSaving(bool value);
    void setErrorMessage(std::optional<QString> message);
    void setRevealed(std::optional<RouteCredential> credential);
    void setTypingSecret(bool value);
    void setIsCredentialBusy(bool value);
    void startCredential(CredentialAction action, std::optional<QString> secret);
    void followStore();
    void refreshMacs();
    void recompute();

    static QCoro::Task<> runOpening(QPointer<Store> store, QPointer<DelegateListenerController> listener,
                                    CancelToken token);
    static QCoro::Task<> runSave(QPointer<RouteEditorModel> self, QPointer<Store> store, std::optional<QUuid> routeId,
                                 RouteDraft sent);
    static QCoro::Task<> runCredential(QPointer<RouteEditorModel> self, QPointer<Store> store, QUuid routeId,
                                       CredentialAction action, std::optional<QString> secret);

    QPointer<WorkspaceController> m_controller;
    QPointer<DelegateListenerController> m_listener;
    QPointer<Store> m_followedStore;
    QList<QMetaObject::Connection> m_storeConnections;
    RouteEditorState m_state;
    ParamRowsModel *m_rows; // child
    std::optional<QString> m_errorMessage;
    bool m_typingSecret = false;
    QString m_typedSecret;
    bool m_confirmingDelete = false;
    MacContext m_macs;
    RouteSheetLook m_sheetLook;
    MacSectionLook m_macLook;
    CredentialLook m_credentialLook;
    TaskHandle m_opening;
};

} // namespace tandro
