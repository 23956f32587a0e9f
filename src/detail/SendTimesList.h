// SendTimesList: the content of the send-time popover: "Now", the reminder presets of this moment, and a row with a
// date-and-time picker that takes any time from now on. Choosing a row sets the controller's send time and closes
// the list shortly after; picking a time sets it at once and leaves the list open. The chosen row's fill is one shape
// for the list, which slides to a row chosen there.
#pragma once

#include "platform/Async.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QDateTimeEdit;
class QGraphicsOpacityEffect;

namespace tandro {

class ChoiceHighlight;
class DetailViewState;
class FieldOptionRow;
class OptionRow;
class ReduceMotion;
class Spring;

// Main thread. Rebuilt from the current time every time it is shown and when the send time changes.
class SendTimesList final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Width = 270;

    // `motion` null: ReduceMotion::shared().
    SendTimesList(DetailViewState &state, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);
    ~SendTimesList() override;

    // Reads the presets again from the current time and the controller's send time; what changed inside a spring
    // moves along it.
    void refresh();
    // Sets the send time inside the standard spring and, 0.18 s later on the Store's clock, closes the list.
    void choose(const std::optional<QDateTime> &sendAt);

    QList<OptionRow *> rows() const { return m_rows; } // "Now" first, then the presets
    QDateTimeEdit *picker() const { return m_picker; }
    QWidget *pickedRow() const;
    bool showsPickedCheckmark() const;
    ChoiceHighlight *highlight() const { return m_highlight; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildRows();
    void refresh(const Spring *spring);

    DetailViewState &m_state;
    ReduceMotion *m_motion;
    // The close that follows a choice; it waits on the Store's clock, so it must not outlive the list.
    TaskHandle m_closing;
    ChoiceHighlight *m_highlight;
    QList<OptionRow *> m_rows;
    QWidget *m_rowHost;
    FieldOptionRow *m_picked;
    QDateTimeEdit *m_picker;
    QGraphicsOpacityEffect *m_pickerOpacity;
    QWidget *m_checkmark;
};

} // namespace tandro
