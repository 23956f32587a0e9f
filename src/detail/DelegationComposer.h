// DelegationComposer: the card at the foot of the detail through which the open task goes to one route: the
// instructions, the per-send options (parameters, and model and effort for a Mac route), when it goes, Cancel and
// Send. Sending closes the card at once; the controller carries the send on, so it survives the pane.
#pragma once

#include "detail/DetailEnvironment.h"
#include "model/delegation/Webhook.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tandro {

class ComposerChip;
class DetailPopover;
class GlassBackground;
class GrowingTextEdit;
class DetailViewState;
class SendTimesList;
class SoftButton;
class TextLabel;
class TransitionBox;

// Starts one send of the pane's task to `route` with what the composer holds and the controller's send time: the
// options are taken as they are, the card closes (forgetting the send time), the entries are emptied, and the
// controller runs the send.
void startDelegationSend(DetailViewState &state, const Webhook &route);
// The entries a failed send to the open composer's route left behind, put back into the composer.
void restoreFailedEntries(DetailViewState &state);

// The options panel: the model and effort fields with their menus (Mac routes only), the parameters field and the
// line under it.
class SendOptionsPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit SendOptionsPanel(DetailViewState &state, QWidget *parent = nullptr);

    void refresh();

    QLineEdit *modelField() const { return m_model; }
    QLineEdit *effortField() const { return m_effort; }
    QLineEdit *paramsField() const { return m_params; }
    QToolButton *modelsMenu() const { return m_models; }
    QToolButton *effortsMenu() const { return m_efforts; }
    TextLabel *hint() const { return m_hint; }
    bool hintIsError() const { return m_hintIsError; }

private:
    void refreshMenus();

    DetailViewState &m_state;
    QWidget *m_macRow;
    QLineEdit *m_model;
    QToolButton *m_models;
    QLineEdit *m_effort;
    QToolButton *m_efforts;
    QLineEdit *m_params;
    TextLabel *m_hint;
    bool m_hintIsError = false;
};

// Main thread. Lives in the pane while it lasts and shows while the controller's composer names a route the Store
// holds; follows the pane's state for everything it shows. The Options chip opens and closes the options inside the
// standard spring: the chip's fill and the panel fade along it.
class DelegationComposer final : public QWidget
{
    Q_OBJECT

public:
    DelegationComposer(DetailViewState &state, DetailEnvironment environment, QWidget *parent = nullptr);
    ~DelegationComposer() override;

    GrowingTextEdit *instructionsField() const { return m_instructions; }
    SendOptionsPanel *optionsPanel() const { return m_options; }
    // Where the options come and go.
    TransitionBox *optionsTransition() const { return m_optionsBox; }
    ComposerChip *optionsChip() const { return m_optionsChip; }
    ComposerChip *sendTimeChip() const { return m_sendTimeChip; }
    SoftButton *cancelButton() const { return m_cancel; }
    SoftButton *sendButton() const { return m_send; }
    QWidget *card() const;
    // The room the card leaves around itself for its shadow: the pane lines the card up with its sections and lets
    // this room spread over their margins.
    static QMargins shadowRoom();
    // The send-time popover while it is open, else null.
    DetailPopover *sendTimesPopover() const;
    SendTimesList *sendTimesList() const { return m_sendTimes; }

    // Return in the field and the Send button: a send unless it is held back.
    void submit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshRoute();
    void refreshEntries();
    void refreshSendTime();
    void refreshBlocked();
    void sendTimesChanged();

    DetailViewState &m_state;
    DetailEnvironment m_environment;
    GlassBackground *m_card;
    QWidget *m_mark;
    GrowingTextEdit *m_instructions;
    TransitionBox *m_optionsBox;
    SendOptionsPanel *m_options;
    ComposerChip *m_optionsChip;
    ComposerChip *m_sendTimeChip;
    SoftButton *m_cancel;
    SoftButton *m_send;
    QPointer<DetailPopover> m_popover;
    SendTimesList *m_sendTimes = nullptr; // in the popover
};

} // namespace tandro
