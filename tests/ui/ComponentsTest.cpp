// The shared small components: the soft press, the row fill's layers, pills with their sliding glass, key hints, the
// product's mark and the anchor that puts the caret into a text input.
#include "ui/Appearance.h"
#include "ui/BrevantiMark.h"
#include "ui/CursorAnchor.h"
#include "ui/KeyHint.h"
#include "ui/Pill.h"
#include "ui/RowFill.h"
#include "ui/SoftButtonStyle.h"
#include "ui/SpringAnimation.h"

#include "ScriptedPortal.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Drives the small shared widgets as a user or an owner would and reads the result from accessors,
// geometry, pixels and the accessibility interface. Formulas such as SoftButtonStyle::scale,
// KeyHint::capRect and BrevantiMark::bars are checked without showing a widget; springs take time,
// so those tests wait for an end state with a limit. PillStrip lets three pills share one glass
// that slides between them, and CursorAnchorTest hands its anchors a TestClock, so a test decides
// when a retry is due. The helper here paints into a transparent image, which lets a test read the
// alpha of the paint alone.
QImage render(const std::function<void(QPainter &)> &paint, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    return image;
}

TEST(SoftButtonStyle, PressShrinksAndFadesThenSpringsBack)
{
    // Progress runs from 0 at rest to 1 fully pressed, where the button is drawn at 0.95 of its
    // size and 0.8 opacity.
    EXPECT_DOUBLE_EQ(SoftButtonStyle::scale(0), 1);
    EXPECT_DOUBLE_EQ(SoftButtonStyle::opacity(0), 1);
    EXPECT_DOUBLE_EQ(SoftButtonStyle::scale(1), 0.95);
    EXPECT_DOUBLE_EQ(SoftButtonStyle::opacity(1), 0.8);
    EXPECT_DOUBLE_EQ(SoftButtonStyle::scale(1.08), 0.95); // an overshooting spring is clamped

    SoftButton button(nullptr, &test::usualMotion());
    button.setSymbol(QStringLiteral("xmark.circle.fill"), 14, Hierarchy::tertiary);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mousePress(&button, Qt::LeftButton);
    // Waits until the press is nearly all the way down, so that the release has a real distance to
    // spring back.
    ASSERT_TRUE(test::waitUntil([&] { return button.pressProgress() > 0.9; }, 2s));
    // Attached after the press, so it counts just what the release sends: one click, there at once
    // and not after the spring has settled.
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    // Exactly 0 is expected: the spring has to land on its rest value and not merely near it, or
    // the scale and opacity below would stay off 1.
    ASSERT_TRUE(test::waitUntil([&] { return button.pressProgress() == 0; }, 2s));
    EXPECT_DOUBLE_EQ(SoftButtonStyle::scale(button.pressProgress()), 1);
    EXPECT_DOUBLE_EQ(SoftButtonStyle::opacity(button.pressProgress()), 1);
}

TEST(RowFill, LayersByState)
{
    struct Case
    {
        bool selected;
        bool hovered;
        double hover;
        double selection;
    };
    const Case cases[] = {
        {false, false, 0, 0},
        {false, true, 0.5, 0},
        {true, false, 0, 0.5},
        {true, true, 0, 0.5}, // selected and hovered: only the selection shows
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << " hovered " << c.hovered);
        const RowFill fill{c.selected, c.hovered, 10, 0.5};
        EXPECT_EQ(fill.hoverLayerOpacity(), c.hover);
        EXPECT_EQ(fill.selectionLayerOpacity(), c.selection);
    }
    // Another strength comes back unchanged, so the layer's opacity is taken from the fill and is
    // not fixed at 0.5.
    const RowFill property{false, true, 9, 0.45};
    EXPECT_EQ(property.hoverLayerOpacity(), 0.45);

    // Painted selected: the selection colour at half strength, corners rounded off.
    const QPalette palette = lightPalette();
    const QImage image = render(
        [&](QPainter &painter) {
            RowFill{true, true, 10, 0.5}.paint(painter, QRectF(0, 0, 100, 34), palette);
        },
        QSize(100, 34));
    // The tolerance covers 8-bit alpha, which cannot hold 0.5 exactly (128/255 is about 0.502).
    // The row is hovered as well, so a hover layer painted along with the selection would raise
    // the alpha past it.
    EXPECT_NEAR(image.pixelColor(50, 17).alphaF(), 0.5, 0.01);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

// Three pills in one row that share a glass under the id "pill", shown before each test so that
// the layout has given them real places to compare with. The pills are children of the strip, so
// the raw pointers in the list stay valid for the whole test and need no delete.
class PillStrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        strip.setPalette(lightPalette());
        strip.resize(320, 40);
        glass = new PillGlass(&strip, nullptr, &test::usualMotion());
        auto *layout = new QHBoxLayout(&strip);
        layout->setSpacing(6);
        for (const char *title : {"Active", "Backlog", "All"}) {
            auto *pill = new Pill(QString::fromLatin1(title), &strip, &test::usualMotion());
            pill->setGlass(glass, QStringLiteral("pill"));
            layout->addWidget(pill);
            pills.append(pill);
        }
        // The stretch takes up the spare width, so the pills sit side by side at the left instead
        // of being spread over the 320 pixels.
        layout->addStretch();
        strip.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    }

    // A child's geometry is in the strip's coordinates, the same ones glassRect answers in, so the
    // two can be compared directly.
    QRectF placeOf(Pill *pill) const { return QRectF(pill->geometry()); }

    QWidget strip;
    PillGlass *glass = nullptr;
    QList<Pill *> pills;
};

TEST_F(PillStrip, TheGlassSlidesToThePillThatTurnsOn)
{
    pills[0]->setOn(true);
    // The first pill to turn on has no earlier glass to slide from, so the glass stands at its
    // full place as soon as the events have run.
    test::drainEvents();
    ASSERT_TRUE(glass->glassRect(QStringLiteral("pill")));
    EXPECT_EQ(*glass->glassRect(QStringLiteral("pill")), placeOf(pills[0]));

    // The new pill turns on before the old one turns off, as a selection change may order them.
    pills[2]->setOn(true);
    pills[0]->setOn(false);
    // The pill that turned on last holds the glass, though pills[0] was still on at that moment;
    // pills[0] turning off afterwards must not take it away.
    EXPECT_EQ(glass->holder(QStringLiteral("pill")), pills[2]);
    // Read right after the change with no wait in between, which is why the glass can still be
    // caught to the left of its new place.
    const QRectF start = *glass->glassRect(QStringLiteral("pill"));
    EXPECT_LT(start.left(), placeOf(pills[2]).left()); // still on its way over
    ASSERT_TRUE(test::waitUntil([&] { return *glass->glassRect(QStringLiteral("pill")) == placeOf(pills[2]); }, 2s));

    // The other order: off first, then on in the same round; the glass still slides rather than popping up.
    pills[2]->setOn(false);
    pills[1]->setOn(true);
    // Between the two calls above no pill is on, and the glass must outlive that gap. Had it been
    // dropped and made anew, it would stand at the new place at once, as it did for the first
    // pill.
    EXPECT_NE(*glass->glassRect(QStringLiteral("pill")), placeOf(pills[1]));
    ASSERT_TRUE(test::waitUntil([&] { return *glass->glassRect(QStringLiteral("pill")) == placeOf(pills[1]); }, 2s));

    // With nothing on, no glass is left behind.
    pills[1]->setOn(false);
    // Draining the events ends the round: no other pill turned on in the meantime, so the glass
    // goes and glassRect comes back empty.
    test::drainEvents();
    EXPECT_FALSE(glass->glassRect(QStringLiteral("pill")));
}

TEST_F(PillStrip, TwoGlassIdsEachKeepTheirOwnGlass)
{
    pills[0]->setOn(true);
    // An id of its own takes the third pill out of the contest for "pill", so turning it on leaves
    // the glass with pills[0] and both pills hold one at the same time.
    pills[2]->setGlass(glass, QStringLiteral("pill-project"));
    pills[2]->setOn(true);
    test::drainEvents();
    EXPECT_EQ(glass->holder(QStringLiteral("pill")), pills[0]);
    EXPECT_EQ(glass->holder(QStringLiteral("pill-project")), pills[2]);
    EXPECT_EQ(*glass->glassRect(QStringLiteral("pill-project")), placeOf(pills[2]));
}

TEST_F(PillStrip, HoverShowsAFaintCapsuleOnlyOnAnOffPill)
{
    Pill *off = pills[1];
    Pill *on = pills[0];
    on->setOn(true);
    // Enter and leave are sent by hand, so the result does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(off, &enter);
    // The hover fades in and out, so both ends are waited for: close to 0.45 when shown, and
    // exactly 0 once it has gone.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(off->hoverOpacity() - 0.45) < 0.001; }, 2s));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(off, &leave);
    ASSERT_TRUE(test::waitUntil([&] { return off->hoverOpacity() == 0; }, 2s));

    QCoreApplication::sendEvent(on, &enter);
    test::drainEvents();
    // Checked along with the opacity, so that a 0 cannot come from an enter event that never
    // reached the pill.
    EXPECT_TRUE(on->isHovered());
    EXPECT_EQ(on->hoverOpacity(), 0); // hovering an on pill changes nothing
}

// The pill alone, without the background or the glass behind it.
QImage pillOnly(Pill &pill)
{
    QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The empty flags matter: by default QWidget::render also draws the window background and the
    // children, and the background would hide whether the pill filled its capsule.
    pill.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

TEST_F(PillStrip, AnOnPillWithGlassNeverFillsItsOwnCapsule)
{
    // Three pixels in at half height lies inside a capsule's rounded end but before the title, so
    // the alpha there tells of the capsule alone.
    const auto capsuleAlpha = [](Pill &pill) { return pillOnly(pill).pixelColor(3, pill.height() / 2).alpha(); };
    Pill loose(QStringLiteral("Loose"), nullptr, &test::usualMotion());
    loose.setPalette(lightPalette());
    // No layout holds this pill, so it is given its size by hand before it is rendered.
    loose.resize(loose.sizeHint());
    loose.setOn(true);
    EXPECT_GT(capsuleAlpha(loose), 0); // on without a shared glass: the quaternary capsule
    loose.setOn(false);
    EXPECT_EQ(capsuleAlpha(loose), 0);

    pills[1]->setOn(true);
    EXPECT_EQ(capsuleAlpha(*pills[1]), 0); // the glass behind it carries the look
    EXPECT_EQ(glass->holder(QStringLiteral("pill")), pills[1]);
}

TEST_F(PillStrip, KeyboardAndScreenReaders)
{
    // One pill is on and two are off, so the loop sees the checked state both ways.
    pills[1]->setOn(true);
    for (Pill *pill : pills) {
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(pill);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->text(QAccessible::Name), pill->title());
        EXPECT_TRUE(access->role() == QAccessible::CheckBox || access->role() == QAccessible::Button);
        EXPECT_EQ(access->state().checked, pill->isOn());
        EXPECT_TRUE(pill->focusPolicy() & Qt::TabFocus);
    }
    // A click reports itself but does not turn the pill on: the owner decides.
    QSignalSpy clicked(pills[2], &QAbstractButton::clicked);
    pills[2]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pills[2], Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(pills[2]->isOn());
}

TEST(KeyHint, CapWithAnOptionalLabel)
{
    const QSizeF alone = KeyHint::size(QStringLiteral("⏎"), std::nullopt);
    const QRectF cap = KeyHint::capRect(QStringLiteral("⏎"), std::nullopt);
    EXPECT_EQ(cap.topLeft(), QPointF(0, 0)); // no label: the cap alone
    EXPECT_EQ(alone, cap.size());
    const QRectF labelled = KeyHint::capRect(QStringLiteral("⏎"), QStringLiteral("Open"));
    // The label stands before the cap and pushes it to the right, while the cap keeps the size it
    // has alone.
    EXPECT_GT(labelled.left(), 5);
    EXPECT_EQ(labelled.size(), cap.size());
    const QFontMetricsF metrics(KeyHint::font());
    // The cap is the key's text in KeyHint::font() plus fixed padding, 5 on the height and 12 on
    // the width, so it grows with the font.
    EXPECT_NEAR(cap.height(), metrics.height() + 5, 0.01);
    EXPECT_NEAR(cap.width(), metrics.horizontalAdvance(QStringLiteral("⏎")) + 12, 0.01);

    KeyHint hint(QStringLiteral("⌘⏎"), QStringLiteral("Done"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&hint)->text(QAccessible::Name), QStringLiteral("Done: ⌘⏎"));
}

TEST(BrevantiMark, TwoCapsules)
{
    // At height 20 a bar is 4.8 wide and the gap is 4, so the whole mark is 4.8 + 4 + 4.8 = 13.6
    // wide.
    const QList<QRectF> bars = BrevantiMark::bars(20);
    ASSERT_EQ(bars.size(), 2);
    EXPECT_DOUBLE_EQ(bars[0].width(), 4.8);
    EXPECT_DOUBLE_EQ(bars[0].height(), 20);
    EXPECT_DOUBLE_EQ(bars[1].left() - bars[0].right(), 4);
    EXPECT_DOUBLE_EQ(bars[1].width(), 4.8);
    EXPECT_DOUBLE_EQ(BrevantiMark::width(20), 13.6);
    BrevantiMark mark(15, Hierarchy::secondary);
    // In the same proportion a height of 15 gives 13.6 * 15 / 20 = 10.2, and the widget takes the
    // next whole pixel, 11, so the second bar is not cut off.
    EXPECT_EQ(mark.size(), QSize(11, 15));
}

// Two line edits in a window that stays hidden until a test calls showWindow, so an anchor can be
// made before or after the window appears. The field is what the anchor works on; the other one
// holds the focus that has to be taken over.
class CursorAnchorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(300, 120);
        auto *layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        field = new QLineEdit(&window);
        layout->addWidget(other);
        layout->addWidget(field);
    }

    void showWindow()
    {
        window.show();
        // A widget reports hasFocus only in the active window, so being exposed is not enough
        // here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    QLineEdit *other = nullptr;
    QLineEdit *field = nullptr;
    TestClock clock;
};

TEST_F(CursorAnchorTest, ClaimsTheFocusWhenShownWithTheCaretAtTheEnd)
{
    field->setText(QStringLiteral("draft title"));
    // The caret starts at 2, so finding it at 11, the length of "draft title", shows that the
    // claim moved it to the end.
    field->setCursorPosition(2);
    auto *anchor = new CursorAnchor(field, clock);
    other->setFocus();
    showWindow();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 11);
    EXPECT_FALSE(field->hasSelectedText());
    // The field was ready when the window appeared, so the first try succeeded and no retry is
    // left waiting.
    EXPECT_EQ(anchor->tries(), 1);
    EXPECT_FALSE(anchor->isClaiming());
}

TEST_F(CursorAnchorTest, AFieldBeingEditedKeepsItsCaretAndSelection)
{
    showWindow();
    field->setFocus();
    field->setText(QStringLiteral("hello world"));
    field->setSelection(0, 5);
    auto *anchor = new CursorAnchor(field, clock);
    // A new token asks for the focus, but the field has it already, so the claim must leave the
    // caret and the selection as they are.
    anchor->setToken(1);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello"));

    // The same token again claims nothing; another one claims again (and keeps the selection of the focused field).
    other->setFocus();
    anchor->setToken(1);
    EXPECT_TRUE(other->hasFocus());
    anchor->setToken(2);
    EXPECT_TRUE(field->hasFocus());
    // This time the focus had gone elsewhere, so the claim puts the caret at the end: 11 is the
    // length of "hello world".
    EXPECT_EQ(field->cursorPosition(), 11);
}

TEST_F(CursorAnchorTest, ALateInputIsTriedEvery25MillisecondsTwelveTimes)
{
    showWindow();
    // A hidden widget cannot take the focus, so tries fail until the field is shown again.
    field->hide();
    other->setFocus();
    auto *anchor = new CursorAnchor(field, clock);
    anchor->claimFocus();
    EXPECT_TRUE(anchor->isClaiming());
    EXPECT_EQ(anchor->tries(), 1);
    // One retry falls due in each step of 25 ms; with the immediate try made by claimFocus that
    // comes to three.
    clock.advance(25ms);
    clock.advance(25ms);
    EXPECT_EQ(anchor->tries(), 3);
    field->show(); // the layout brought it within the retries
    clock.advance(25ms);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(anchor->isClaiming());

    // Never there: gives up after twelve tries in all.
    field->hide();
    other->setFocus();
    anchor->setToken(7);
    // Twenty steps are more than twelve tries can use, so the count has to stop by itself and not
    // because the clock stood still.
    for (int i = 0; i < 20; ++i) {
        clock.advance(25ms);
    }
    EXPECT_EQ(anchor->tries(), CursorAnchor::MaxTries);
    EXPECT_FALSE(anchor->isClaiming());
    // Giving up must also leave no timer on the clock, not just clear the claiming state.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(CursorAnchorTest, RetriesStopWhenTheWindowGoes)
{
    showWindow();
    field->hide();
    auto *anchor = new CursorAnchor(field, clock);
    anchor->claimFocus();
    ASSERT_TRUE(anchor->isClaiming());
    // With the field shown again the next retry could succeed, so what ends the claim is the
    // window being hidden, at once and without the clock moving.
    field->show();
    window.hide();
    EXPECT_FALSE(anchor->isClaiming());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(CursorAnchorTest, AMultiLineEditorGetsTheFocusAndKeepsItsCaret)
{
    auto *notes = new QPlainTextEdit(QStringLiteral("line one\nline two"), &window);
    window.layout()->addWidget(notes);
    QTextCursor cursor = notes->textCursor();
    cursor.setPosition(3);
    notes->setTextCursor(cursor);
    showWindow();
    other->setFocus();
    auto *anchor = new CursorAnchor(notes, clock);
    anchor->claimFocus();
    EXPECT_TRUE(notes->hasFocus());
    // Unlike a line edit, which gets its caret put at the end, the multi-line editor keeps it at
    // 3, inside the first line.
    EXPECT_EQ(notes->textCursor().position(), 3);
}

} // namespace
} // namespace tandro
