// CommandPalette: the command palette on screen, laid over the whole main panel: a dimmed backdrop (a click closes)
// and near the top a glass card with the mode's symbol, the query field and the list of choices, one of them
// highlighted, and in the date mode a calendar. The keyboard drives it: while it is on screen it sees its window's
// key presses before the panel does, takes Return, Enter, Esc and the two arrows whatever the modifiers, and leaves
// every other key to the field; the calendar, while it has the focus, keeps Return, Enter and the arrows. A mode change
// keeps the same card; the list follows the query, the Store and the selection by row edits, and starts over only for a
// new mode.
#pragma once

#include "palette/PaletteLists.h"
#include "workspace/PaletteMode.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCalendarWidget;
class QKeyEvent;
class QLineEdit;

namespace tandro {

class AppearanceSettings;
class CursorAnchor;
class Divider;
class GlassBackground;
class WorkspaceController;
class PaletteActions;
class PaletteListModel;
class PaletteListView;
class ReduceMotion;
class SpringAnimation;
class Store;

// What the palette runs on; null members: the app's shared ones.
struct PaletteEnvironment
{
    AppearanceSettings *appearance = nullptr;
    ReduceMotion *motion = nullptr;
};

// Main thread. Made by the workspace each time the palette opens, for the mode the controller holds then; the
// workspace removes it (later, never from inside its own key handling) once the controller's mode is none.
class CommandPalette final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int CardWidth = 460;
    static constexpr int CardTop = 70;
    static constexpr qreal CardRadius = 18;
    static constexpr double GlassBoost = 0.2;
    static constexpr int HeaderHeight = 42;
    static constexpr int MaxListHeight = 280;
    static constexpr double BackdropOpacity = 0.18;
    static constexpr double AppearScale = 0.97;

    // Rows of 32 with a gap of 1 and 6 around them, at most 280.
    static int listHeight(qsizetype rows);

    // `close` sets the controller's mode to none; `actions` carry out the rows' choices.
    CommandPalette(WorkspaceController &controller, Store &store, std::function<void()> close,
                   std::shared_ptr<PaletteActions> actions, PaletteReadings readings = {},
                   PaletteEnvironment environment = {}, QWidget *parent = nullptr);
    ~CommandPalette() override;

    // --- State

    const PaletteMode &mode() const { return m_mode; }
    const QString &query() const { return m_query; }
    // The highlighted row; it may stand past the end when the list shrank under it.
    int index() const { return m_index; }
    // The visible list as shown.
    const QList<PaletteItem> &items() const;
    // The palette's keys are asked for in its window.
    bool watchesKeys() const { return m_watching; }
    // 0 … 1: the card's way in.
    double appearProgress() const;
    // The day the calendar shows in the date mode.
    QDate pickedDay() const;

    // --- What a key, a click or a test does

    // A key press while the palette is open; true when it took it. Return and Enter with the calendar's focus
    // choose its day.
    bool handleKey(QKeyEvent *event);
    // Runs the row at `row` of the visible list, then closes when the row closes; nothing outside the list.
    void run(int row);
    // Esc: the mode before, or closed.
    void back();
    // The date mode's calendar chose `day`: the targets' due day, then closed.
    void pickDay(QDate day);
    // Ends the way in and the list's slides where they head.
    void settle();

    // --- Parts

    QWidget *card() const;
    QLineEdit *queryField() const { return m_field; }
    QWidget *symbolMark() const { return m_symbol; }
    PaletteListView *listView() const { return m_list; }
    PaletteListModel &listModel() const { return *m_model; }
    QWidget *divider() const;
    QCalendarWidget *calendar() const { return m_calendar; }
    QWidget *calendarSection() const { return m_calendarSection; }
    // The list's height as it will settle.
    int listHeightTarget() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchKeys();
    void stopWatchingKeys();
    bool takesKey(QKeyEvent *event);
    void controllerModeChanged();
    void enterMode(const PaletteMode &mode);
    void queryEdited(const QString &text);
    // Builds the visible list again and brings the rows to it (a reset when `fresh`).
    void refresh(bool fresh = false);
    void scheduleRefresh();
    void updateHeader();
    void updateSections(qsizetype rows);
    void updateCalendar();
    void placeCard();
    void styleCalendar();
    void closePalette();
    void appearStep();
    void appearEnded();

    WorkspaceController &m_controller;
    QPointer<Store> m_store;
    std::function<void()> m_close;
    std::shared_ptr<PaletteActions> m_actions;
    PaletteReadings m_readings;
    PaletteLists m_lists;
    ReduceMotion *m_motion;

    PaletteMode m_mode;
    QString m_query;
    int m_index = 0;
    bool m_watching = false;
    bool m_refreshQueued = false;
    bool m_closed = false; // the controller's mode went to none

    GlassBackground *m_card;
    QWidget *m_symbol;
    QLineEdit *m_field;
    CursorAnchor *m_anchor;
    Divider *m_divider;
    PaletteListModel *m_model;
    PaletteListView *m_list;
    QWidget *m_calendarSection;
    QCalendarWidget *m_calendar;
    SpringAnimation *m_appear;     // 0 … 1
    SpringAnimation *m_listHeight; // pixels
    int m_modeToken = 0;
};

} // namespace tandro
