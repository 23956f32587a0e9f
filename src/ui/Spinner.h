// Spinner: the small activity indicator of a view that is still loading: an arc turning once every 0.9 s while it
// shows, and standing still (no timer) while hidden.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tandro {

// Main thread.
class Spinner final : public QWidget
{
    Q_OBJECT

public:
    explicit Spinner(qreal side = 16, QWidget *parent = nullptr);

    bool isSpinning() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal m_side;
    QVariantAnimation *m_turn; // child
};

} // namespace tandro
