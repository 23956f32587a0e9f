// ChoiceHighlight: the fill behind the chosen option of one list of choices (a property picker, the send times). It
// is one shape for the whole list, so when the choice changes inside an animation it slides from the old row to the
// new one instead of leaving one row and appearing on the other; the rows draw only their hover.
#pragma once

#include <QPointer>
#include <QWidget>

namespace tandro {

class ReduceMotion;
class SpringAnimation;

// Main thread. A child of the list, below its rows; it follows the chosen row wherever the list's layouts put it and
// hides while no row is chosen. Slides along the standard spring (SpringAnimation's rules for reduced motion and a
// hidden list).
class ChoiceHighlight final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal CornerRadius = 9;

    // `group` names the list ("status", "send" …); two lists keep their own highlight.
    ChoiceHighlight(const QString &group, QWidget *list, ReduceMotion *motion = nullptr);

    const QString &group() const { return m_group; }
    // The row now chosen (a row of the list or of a box inside it), or none. `animated`: the highlight slides there
    // from where it is; else it is there at once.
    void follow(QWidget *chosen, bool animated);
    QWidget *chosen() const { return m_chosen; }
    // Where it is drawn now, in the list; where it is heading.
    QRect shownRect() const { return geometry(); }
    QRect targetRect() const;
    bool isSliding() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QWidget *chosen);
    void place();

    QString m_group;
    QPointer<QWidget> m_chosen;
    QList<QPointer<QWidget>> m_watched; // the chosen row and its boxes up to the list
    SpringAnimation *m_slide;           // child
};

} // namespace tandro
