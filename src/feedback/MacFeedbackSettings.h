// MacFeedbackSettings: the Feature Requests pane of the settings window: the board every account shares, in its
// Top, New and Shipped views, with a vote on every request, a request opened in its sheet by a click or Return, and
// "Suggest a Feature…" opening the composer. The pane owns the board; both sheets work on it.
#pragma once

#include "feedback/FeedbackBoard.h"
#include "feedback/MacFeedbackComposer.h"
#include "feedback/MacFeedbackPostSheet.h"
#include "platform/Async.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QPushButton;

namespace tandro {

class FailureAlert;
class FeedbackPostRow;
class SegmentedPicker;
class SettingsSection;
class Spinner;
class TextLabel;

// The list's text while the board has no request: "Loading…" until a load has landed, then the view's empty text.
QString feedbackEmptyText(bool hasLoaded, FeedbackSort sort);
// The pane's alert shows the board's failure only while neither sheet is open; each sheet reports its own.
bool feedbackPaneAlertShows(const std::optional<QString> &errorMessage, bool isPostOpen, bool isComposing);

// One request in the pane's list: its row and a chevron. A click anywhere but on the vote button opens it, as do
// Return and Enter while it has the focus and the assistive action "Open".
class MacFeedbackPaneRow final : public QWidget
{
    Q_OBJECT

public:
    MacFeedbackPaneRow(const FeedbackPost &post, std::function<void()> onVote, QWidget *parent = nullptr);

    FeedbackPostRow *row() const { return m_row; }
    const FeedbackPost &post() const;
    void setPost(const FeedbackPost &post);

signals:
    void openRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    FeedbackPostRow *m_row; // child
    bool m_pressed = false;
};

// Main thread. Loads the board's view while it is shown, again for each new sort (cancelling the load of the
// previous one), and not while hidden.
class MacFeedbackSettings final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView AlertTitle{"Feature Requests"};

    // Takes `board` as its child.
    explicit MacFeedbackSettings(FeedbackBoard *board, QWidget *parent = nullptr);
    ~MacFeedbackSettings() override;

    FeedbackBoard &board() const { return *m_board; }
    SegmentedPicker *sortPicker() const { return m_sortPicker; }
    Spinner *progress() const { return m_progress; }
    QPushButton *suggestButton() const { return m_suggestButton; }
    TextLabel *emptyLabel() const { return m_emptyLabel; }
    int rowCount() const { return int(m_rows.size()); }
    MacFeedbackPaneRow *row(int index) const { return m_rows.value(index); }
    FailureAlert *alert() const { return m_alert; }
    MacFeedbackPostSheet *postSheet() const { return m_postSheet; }
    MacFeedbackComposer *composer() const { return m_composer; }
    std::optional<QUuid> openPostId() const { return m_openPost; }
    bool isComposing() const { return m_composer != nullptr; }

    void openPost(const FeedbackPost &post);
    void openComposer();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startLoad();
    void insertRows(int first, int last);
    void removeRows(int first, int last);
    void changeRows(int first, int last);
    void resetRows();
    MacFeedbackPaneRow *makeRow(const FeedbackPost &post);
    void grow(MacFeedbackPaneRow *row);
    void applyEmpty();
    void applyAlert();
    void restackTabOrder();

    FeedbackBoard *m_board; // child
    SegmentedPicker *m_sortPicker;
    Spinner *m_progress;
    QPushButton *m_suggestButton;
    SettingsSection *m_list;
    QWidget *m_emptyRow;
    TextLabel *m_emptyLabel;
    QList<MacFeedbackPaneRow *> m_rows; // children of the list's box, in the board's order
    FailureAlert *m_alert;              // child
    TaskHandle m_loading;
    std::optional<QUuid> m_openPost;
    QPointer<MacFeedbackPostSheet> m_postSheet;
    QPointer<MacFeedbackComposer> m_composer;
};

} // namespace tandro
