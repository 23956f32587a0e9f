// FeedbackPane: the Feature Requests pane of the settings window: the board every account shares, in its
// Top, New and Shipped views, with a vote on every request, a request opened in its sheet by a click or Return, and
// "Suggest a Feature…" opening the composer. The list is painted from the board's model and loads the view's next
// page as it is scrolled toward its end. The pane owns the board; both sheets work on it.
#pragma once

#include "feedback/FeedbackBoard.h"
#include "feedback/FeedbackComposer.h"
#include "feedback/FeedbackPostSheet.h"
#include "platform/Async.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QPushButton;

namespace tandro {

class FailureAlert;
class FeedbackPostList;
class ReduceMotion;
class SegmentedPicker;
class SettingsForm;
class SettingsSection;
class Spinner;
class TextLabel;

// The list's text while the board has no request: "Loading…" until a load has landed, then the view's empty text.
QString feedbackEmptyText(bool hasLoaded, FeedbackSort sort);
// The pane's alert shows the board's failure only while neither sheet is open; each sheet reports its own.
bool feedbackPaneAlertShows(const std::optional<QString> &errorMessage, bool isPostOpen, bool isComposing);

// Main thread. Loads the board's view while it is shown, again for each new sort (cancelling the load of the
// previous one), and not while hidden; further pages load while the list's end is within two screens of view.
class FeedbackPane final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView AlertTitle{"Feature Requests"};

    // Takes `board` as its child. `motion` null: ReduceMotion::shared().
    explicit FeedbackPane(FeedbackBoard *board, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);
    ~FeedbackPane() override;

    FeedbackBoard &board() const { return *m_board; }
    SegmentedPicker *sortPicker() const { return m_sortPicker; }
    Spinner *progress() const { return m_progress; }
    QPushButton *suggestButton() const { return m_suggestButton; }
    TextLabel *emptyLabel() const { return m_emptyLabel; }
    SettingsForm *form() const { return m_form; }
    FeedbackPostList *postList() const { return m_postList; }
    int rowCount() const;
    FailureAlert *alert() const { return m_alert; }
    FeedbackPostSheet *postSheet() const { return m_postSheet; }
    FeedbackComposer *composer() const { return m_composer; }
    std::optional<QUuid> openPostId() const { return m_openPost; }
    bool isComposing() const { return m_composer != nullptr; }

    void openPost(const FeedbackPost &post);
    void openComposer();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startLoad();
    // Asks for the next page once the list's end is near. After a failed page only the person's own scrolling asks
    // again, so a failing service isn't called in a loop.
    void loadMoreIfNear(bool byScrolling);
    void applyEmpty();
    void applyAlert();
    void paintIcons();

    FeedbackBoard *m_board; // child
    SegmentedPicker *m_sortPicker;
    Spinner *m_progress;
    QPushButton *m_suggestButton;
    SettingsForm *m_form;
    SettingsSection *m_list;
    QWidget *m_emptyRow;
    TextLabel *m_emptyLabel;
    FeedbackPostList *m_postList; // in the list's box
    FailureAlert *m_alert;        // child
    TaskHandle m_loading;
    TaskHandle m_paging;
    std::optional<QUuid> m_openPost;
    QPointer<FeedbackPostSheet> m_postSheet;
    QPointer<FeedbackComposer> m_composer;
};

} // namespace tandro
