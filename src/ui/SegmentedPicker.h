// SegmentedPicker: a choice among a few options shown side by side as segments of one rounded control, the chosen
// one raised. Each segment is a checkable button of an exclusive group: Tab stops once, on the chosen segment, the
// arrow keys move the choice, Space chooses.
#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

class QButtonGroup;

namespace tandro {

// One segment; draws its title, and its focus ring while the keyboard is on it.
class SegmentButton final : public QAbstractButton
{
    Q_OBJECT

public:
    SegmentButton(const QString &title, QWidget *parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Main thread. Its accessible name is the picker's title; each segment is named by its own title.
class SegmentedPicker final : public QWidget
{
    Q_OBJECT

public:
    SegmentedPicker(const QString &title, const QStringList &options, QWidget *parent = nullptr);

    int currentIndex() const;
    // Chooses without telling: the view applying its state calls it.
    void setCurrentIndex(int index);
    QAbstractButton *segment(int index) const;
    int count() const;

signals:
    // The user chose the segment at `index` (clicks, keys).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QButtonGroup *m_group; // child
};

} // namespace tandro
