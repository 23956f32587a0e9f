// ScheduledSends: the sheet "Waiting to send" that lists every open scheduled send of the account, and
// ScheduledSendEditor, one send with what it is, where it goes, when, and its actions. The editor is a widget of
// its own, so the task detail can show it for one send in a popup of its own.
#pragma once

#include "model/delegation/ScheduledDelegation.h"
#include "platform/Async.h"
#include "ui/SettingsSheet.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>

#include <functional>

class QDateTimeEdit;
class QPushButton;
class QVBoxLayout;

namespace tandro {

class AgentMark;
class GrowingTextEdit;
class Pill;
class ShimmerText;
class Store;
class TextLabel;

// Main thread. Redraws from the Store's live copy of the send whenever the Store changes; its chosen time and text
// are its own and last as long as it does. Each action works on the live copy and then calls `onDone`. Without a
// Store it shows the send as it was given and does nothing.
class ScheduledSendEditor final : public QWidget
{
    Q_OBJECT

public:
    ScheduledSendEditor(Store *store, const ScheduledDelegation &scheduled, std::function<void()> onDone,
                        QWidget *parent = nullptr);

    // The store's copy of the send, else the one the editor was made for.
    ScheduledDelegation current() const;
    const QDateTime &sendAt() const { return m_sendAt; }
    void setSendAt(const QDateTime &sendAt);
    QString instructions() const;
    bool hasChanges() const;

    void cancelSend();
    void sendNow();
    void reschedule();

    // The controls, for tests.
    TextLabel *titleLabel() const { return m_title; }
    TextLabel *statusLabel() const { return m_status; }
    ShimmerText *shimmer() const { return m_shimmer; }
    TextLabel *errorLabel() const { return m_error; }
    QWidget *editPart() const { return m_editPart; }
    GrowingTextEdit *instructionsField() const { return m_field; }
    const QList<Pill *> &pills() const { return m_pills; }
    QDateTimeEdit *timeField() const { return m_timeField; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *sendNowButton() const { return m_sendNow; }
    QPushButton *rescheduleButton() const { return m_reschedule; }

private:
    void refresh();
    void applyTime();
    void capInstructions();
    QString routeName() const;

    QPointer<Store> m_store;
    ScheduledDelegation m_scheduled;
    std::function<void()> m_onDone;
    QDateTime m_sendAt;

    AgentMark *m_mark = nullptr;
    TextLabel *m_title = nullptr;
    TextLabel *m_status = nullptr;
    ShimmerText *m_shimmer = nullptr;
    TextLabel *m_error = nullptr;
    QWidget *m_editPart = nullptr;
    GrowingTextEdit *m_field = nullptr;
    QList<Pill *> m_pills;
    QList<QDateTime> m_presetTimes;
    QDateTimeEdit *m_timeField = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_sendNow = nullptr;
    QPushButton *m_reschedule = nullptr;
    QString m_shownRoute;
};

// Main thread. A window-modal sheet 540 × 560 over the pane; it reads the Store's open sends again when shown and
// follows the list as it changes, keeping each send's editor (and what the user chose in it) while the send stays.
class ScheduledSendsSheet final : public SettingsSheet
{
    Q_OBJECT

public:
    static constexpr QSize Size{540, 560};

    ScheduledSendsSheet(Store *store, QWidget *parent);

    // The editors in the order shown.
    QList<ScheduledSendEditor *> editors() const;
    TextLabel *emptyText() const { return m_empty; }
    const TaskHandle &loading() const { return m_loading; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();

    QPointer<Store> m_store;
    TextLabel *m_empty = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QUuid> m_order;
    QHash<QUuid, QWidget *> m_entries; // an editor with its divider
    TaskHandle m_loading;
};

} // namespace tandro
