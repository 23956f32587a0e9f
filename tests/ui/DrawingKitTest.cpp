// The kit's drawing pieces offscreen: effects held off inside a widget that draws through its own and on again
// after, a picture taken with none drawn; a card's shadow fading out at the edge of its reach; a wrapping row that
// keeps every control at its size, centring each line.
#include "ui/DropShadow.h"
#include "ui/EffectNesting.h"
#include "ui/WrapLayout.h"

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Builds small widget trees and images offscreen and checks what the drawing helpers leave behind.
// HeldEffects and grabWithoutEffects are judged by which effects are enabled before and after and
// by the picture taken, the shadow by pixel alphas around a card, and WrapLayout by the places it
// gives real buttons. Holding and releasing belong together: hold switches the inner effects off,
// and release has to switch them back on even when a widget was deleted in between. The layout's
// expected sizes come from the buttons' own size hints, so they follow the font and style in use.
TEST(EffectNesting, EffectsInsideAreHeldWhileTheOuterDrawsAndReleasedAfter)
{
    QWidget window;
    auto *outer = new QWidget(&window);
    auto *middle = new QWidget(outer);
    auto *inner = new QWidget(middle);
    auto *innerFade = new QGraphicsOpacityEffect(inner);
    inner->setGraphicsEffect(innerFade);
    auto *gone = new QWidget(middle);
    gone->setGraphicsEffect(new QGraphicsOpacityEffect(gone));
    // A popover: a window of its own that paints apart.
    auto *popover = new QWidget(middle, Qt::Tool);
    auto *popoverFade = new QGraphicsOpacityEffect(popover);
    popover->setGraphicsEffect(popoverFade);
    auto *outerFade = new QGraphicsOpacityEffect(outer);
    outer->setGraphicsEffect(outerFade);

    EXPECT_TRUE(drawsThroughEffect(inner));
    EXPECT_TRUE(drawsThroughEffect(middle)) << "through its parent's";
    EXPECT_FALSE(drawsThroughEffect(&window));
    HeldEffects held;
    // The hold reaches past middle, which has no effect of its own, down to inner, but stops at
    // the popover because that is a window.
    held.hold(outer);
    EXPECT_FALSE(innerFade->isEnabled());
    EXPECT_TRUE(outerFade->isEnabled()) << "its own stays";
    EXPECT_TRUE(popoverFade->isEnabled()) << "another window's stays";
    // Deleting the widget destroys its effect while it is held, so release must pass over it and
    // still switch the others back on.
    delete gone;
    held.release();
    EXPECT_TRUE(innerFade->isEnabled());

    outerFade->setEnabled(false);
    EXPECT_FALSE(drawsThroughEffect(middle)) << "a disabled effect draws nothing";
    outerFade->setEnabled(true);
    popoverFade->setEnabled(false);
    // The outer effect is on again and the popover's is off, so a search up the parents that did
    // not stop at the popover's window would find the outer one and answer true.
    EXPECT_FALSE(drawsThroughEffect(new QWidget(popover))) << "what the popover holds is drawn apart from the outer";
}

TEST(EffectNesting, APictureIsTakenWithNoEffectDrawnAndTheEffectsBackAfter)
{
    QWidget widget;
    widget.resize(20, 20);
    widget.setAutoFillBackground(true);
    QPalette red = widget.palette();
    red.setColor(QPalette::Window, Qt::red);
    widget.setPalette(red);
    auto *faded = new QGraphicsOpacityEffect(&widget);
    // At 0.2 an effect left on would make the red mostly transparent, so a plain red pixel proves
    // it was off while the picture was taken.
    faded->setOpacity(0.2);
    widget.setGraphicsEffect(faded);
    const QImage picture = grabWithoutEffects(&widget).toImage();
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(Qt::red)) << "drawn plainly";
    EXPECT_TRUE(faded->isEnabled());
}

TEST(DropShadow, FadesOutAtTheEdgeOfItsReach)
{
    const DropShadow shadow{0.18, 24, 10, 12};
    // The shadow spreads 24 to each side and is shifted down by 10: 24 - 10 = 14 above the card
    // and 24 + 10 = 34 below it.
    EXPECT_EQ(shadow.reach(), QMargins(24, 14, 24, 34));
    const QRect card(40, 40, 100, 60);
    QImage canvas(QSize(220, 200), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The painter has a scope of its own, so painting has ended before the pixels are read.
        QPainter painter(&canvas);
        paintDropShadow(painter, card, shadow);
    }
    // The room starts at 16,26 and is 148 by 108, so the canvas leaves bare pixels on all four
    // sides for the check below.
    const QRect room = card.marginsAdded(shadow.reach());
    for (int x = 0; x < canvas.width(); ++x) {
        for (int y = 0; y < canvas.height(); ++y) {
            if (!room.contains(x, y)) {
                ASSERT_EQ(qAlpha(canvas.pixel(x, y)), 0) << "beyond its reach at " << x << "," << y;
            }
        }
    }
    // Darkest under the card, fading as it goes: nearly nothing left at the edge of the room.
    const int middle = card.center().x();
    // QRect::bottom is the last row inside the card, here 99, so adding 2 reads just below it.
    EXPECT_GT(qAlpha(canvas.pixel(middle, card.bottom() + 2)), 20);
    EXPECT_LE(qAlpha(canvas.pixel(middle, room.bottom())), 2);
    EXPECT_LE(qAlpha(canvas.pixel(room.left(), card.bottom())), 2);
    // Starting from the highest alpha lets the first row pass; after that a row may equal the one
    // above it but never be stronger.
    int previous = 255;
    for (int y = card.bottom() + 2; y <= room.bottom(); ++y) {
        const int alpha = qAlpha(canvas.pixel(middle, y));
        EXPECT_LE(alpha, previous) << "at " << y;
        previous = alpha;
    }
}

TEST(WrapLayout, KeepsEveryControlAtItsSizeAndWrapsWhatDoesNotFit)
{
    QWidget row;
    auto *layout = new WrapLayout(5, &row);
    QList<QPushButton *> buttons;
    for (const QString &title : {QStringLiteral("In an hour"), QStringLiteral("Tomorrow morning"),
                                 QStringLiteral("A date and a time field")}) {
        auto *button = new QPushButton(title, &row);
        layout->addWidget(button);
        buttons.append(button);
    }
    int oneLine = 0;
    for (QPushButton *button : std::as_const(buttons)) {
        oneLine += button->sizeHint().width();
    }
    // Three buttons on one line have two gaps of 5 between them.
    oneLine += 2 * 5;
    const int height = buttons.first()->sizeHint().height();

    struct Case
    {
        const char *name;
        int width;
        int lines;
    };
    // The widths sit around the points where lines break: one pixel less than oneLine is enough to
    // push the last button down, and the width of the last button alone leaves a line for each.
    const Case cases[] = {{"room for all", oneLine + 40, 1},
                          {"the last goes below", oneLine - 1, 2},
                          {"one to a line", buttons.last()->sizeHint().width(), 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Gaps stand between lines only, so three lines take three heights plus 2 * 5.
        EXPECT_EQ(layout->heightForWidth(c.width), c.lines * height + (c.lines - 1) * 5);
        row.setGeometry(0, 0, c.width, layout->heightForWidth(c.width));
        // The row is never shown, so the layout is run by hand instead of waiting for the window
        // system.
        layout->setGeometry(row.rect());
        QList<int> tops;
        for (QPushButton *button : std::as_const(buttons)) {
            EXPECT_EQ(button->size(), button->sizeHint()) << "never squeezed";
            EXPECT_TRUE(row.rect().contains(button->geometry()));
            // Buttons on the same line share their top, so the number of different tops is the
            // number of lines.
            if (!tops.contains(button->y())) {
                tops.append(button->y());
            }
        }
        EXPECT_EQ(tops.size(), c.lines);
    }
    // A line with room to spare is centred.
    row.setGeometry(0, 0, oneLine + 40, height);
    layout->setGeometry(row.rect());
    // The line is 40 narrower than the row, which leaves 20 on each side.
    EXPECT_EQ(buttons.first()->x(), 20);
}

} // namespace
} // namespace tandro
