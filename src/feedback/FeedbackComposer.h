// FeedbackComposer: the sheet in which a feature is suggested: a title of at most 120 characters, optional
// details of at most 2,000, and "Post", which sends it to the board and closes the sheet once it is there.
#pragma once

#include "feedback/FeedbackBoard.h"
#include "model/FeedbackLimits.h"
#include "ui/SettingsSheet.h"

#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;

namespace tandro {

class GrowingTextEdit;
class SettingsSection;
class Spinner;

// Limits in user-perceived characters, applied as the text is typed or pasted, before any trimming.
QString feedbackTitleLimited(const QString &title);
QString feedbackDetailsLimited(const QString &details);
// Why the trimmed title or details can't go on the board although they are within their character counts (too many
// bytes), in the service's own words; the title's reason first.
std::optional<QString> feedbackComposerProblem(const QString &title, const QString &details);
// "Post" is enabled once the trimmed title has 3 characters, both texts fit the board's byte bounds and no post is
// on its way.
bool feedbackCanPost(const QString &title, bool isPosting, const QString &details = QString());

// Main thread. A post is neither kept nor cancelled by the sheet: one sent before "Cancel" still reaches the board.
class FeedbackComposer final : public SettingsSheet
{
    Q_OBJECT

public:
    static constexpr int Width = 460;
    static constexpr int Height = 340;
    static constexpr int TitleLimit = FeedbackTitleLimit.mostCharacters;
    static constexpr int DetailsLimit = FeedbackBodyLimit.mostCharacters;
    static constexpr QLatin1StringView Hint{
        "One idea per request makes it easy to vote on. Everyone using Tandro can see it."};

    FeedbackComposer(FeedbackBoard &board, QWidget *parent);

    QString title() const;
    QString details() const;
    bool isPosting() const { return m_isPosting; }
    const std::optional<QString> &error() const { return m_error; }
    // What the footer says in red before anything is sent: the texts are too large to store.
    std::optional<QString> problem() const { return feedbackComposerProblem(title(), details()); }

    // The post routine of "Post".
    void post();

    QLineEdit *titleField() const { return m_titleField; }
    GrowingTextEdit *detailsField() const { return m_detailsField; }
    Spinner *progress() const { return m_progress; }
    QLabel *footerLabel() const { return m_footerLabel; }
    QPushButton *postButton() const { return defaultButton(); }

private:
    friend QCoro::Task<> runFeedbackPost(QPointer<FeedbackComposer> composer, QPointer<FeedbackBoard> board,
                                         QString title, QString body);
    void postEnded(std::optional<QString> failure);
    void limitTitle();
    void limitDetails();
    void apply();

    QPointer<FeedbackBoard> m_board;
    bool m_isPosting = false;
    std::optional<QString> m_error;
    QLineEdit *m_titleField;
    GrowingTextEdit *m_detailsField;
    Spinner *m_progress;
    QLabel *m_footerLabel;
};

} // namespace tandro
