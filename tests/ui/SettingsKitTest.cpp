// The settings kit: the pane table with its texts and symbols, the coloured tile, the grouped form, the sheet and
// its keys, the alert bound to a failure text, the confirmation, the segmented picker, the growing field, the
// confirmation mark's timers and the label that shortens itself.
#include "ui/Appearance.h"
#include "ui/ConfirmationDialog.h"
#include "ui/ConfirmationMark.h"
#include "ui/FailureAlert.h"
#include "ui/GrowingTextEdit.h"
#include "ui/SegmentedPicker.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/SettingsIcon.h"
#include "ui/SettingsPane.h"
#include "ui/SettingsSheet.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"

#include "support/TestSupport.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Gives an empty string for an object without an accessible interface, so a comparison fails
// instead of the test crashing on a null pointer.
QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

TEST(SettingsPaneTable, TitlesSymbolsGroupsAndHeaderTexts)
{
    struct Row
    {
        SettingsPane pane;
        const char *title;
        SystemColor color;
        int group;
        const char *header; // null: none
    };
    // The rows stand in sidebar order, since the loop below compares them with allSettingsPanes()
    // by index. Characters beyond ASCII are spelled as UTF-8 bytes. One literal is split after
    // \x9c because the D of Delegate is a hex digit and would otherwise be read as part of the
    // escape.
    const Row rows[] = {
        {SettingsPane::account, "Account", SystemColor::gray, 1, nullptr},
        {SettingsPane::lists, "Workflow", SystemColor::blue, 2,
         "How work gets finished, what happens to what isn't, and how tasks that wait on each other are laid out."},
        {SettingsPane::files, "Files", SystemColor::cyan, 2,
         "Photos, PDFs and anything else attached to a task. Links cost nothing and are always kept."},
        {SettingsPane::filters, "Filters", SystemColor::orange, 2, nullptr},
        {SettingsPane::agents, "Agents", SystemColor::purple, 3,
         "Connect ChatGPT, Claude or any MCP client, and hand tasks to your own agents."},
        {SettingsPane::listener, "Delegate Listener", SystemColor::indigo, 3,
         "Hand tasks to Claude Code or Codex on this Mac, from \xe2\x80\x9c"
         "Delegate to AI\xe2\x80\x9d on any of your devices. Routes, models and parameters are set in Settings "
         "\xe2\x86\x92 Agents, here or on your iPhone."},
        {SettingsPane::usage, "Usage Limits", SystemColor::green, 3,
         "How much of your Claude Code and Codex plans is used, on each Mac that runs your Mac routes. Each Mac "
         "checks every few minutes and after every run."},
        {SettingsPane::appearance, "Appearance", SystemColor::blue, 4,
         "Light, dark or following your Mac, and how much of the desktop shows through the window\xe2\x80\x99s "
         "glass."},
        {SettingsPane::shortcuts, "Keyboard Shortcuts", SystemColor::gray, 4,
         "Everything in Tandro is a keystroke away. Click a shortcut to record your own \xe2\x80\x94 esc cancels, "
         "Backspace or \xe2\x9c\x95 leaves it empty."},
        {SettingsPane::history, "History", SystemColor::teal, 4, nullptr},
        {SettingsPane::feedback, "Feature Requests", SystemColor::yellow, 4,
         "Suggest what Tandro should do next and vote for the ideas you want most. Everyone using Tandro sees the "
         "same board \xe2\x80\x94 never your name or email."},
        {SettingsPane::support, "Support", SystemColor::pink, 4,
         "A question, a bug, an idea \xe2\x80\x94 write it here and we'll answer by email."},
        {SettingsPane::about, "About", SystemColor::gray, 4,
         "The build you're running, updates, what's new, and the fine print."},
    };
    ASSERT_EQ(allSettingsPanes().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.title);
        EXPECT_EQ(allSettingsPanes()[i], row.pane) << "sidebar order";
        EXPECT_EQ(settingsPaneTitle(row.pane), QString::fromUtf8(row.title));
        EXPECT_EQ(settingsPaneColor(row.pane), row.color);
        EXPECT_EQ(settingsPaneGroup(row.pane), row.group);
        if (row.header == nullptr) {
            EXPECT_FALSE(settingsPaneHeaderText(row.pane).has_value());
        } else {
            // A pane that lost its text gives an empty string here, which fails against the row
            // instead of reading an empty optional. Both sides are compared as UTF-8 bytes.
            EXPECT_EQ(settingsPaneHeaderText(row.pane).value_or(QString()).toUtf8(), QByteArray(row.header));
        }
        // Every symbol is in the registry and paints.
        const QString symbol = settingsPaneSymbol(row.pane);
        ASSERT_TRUE(Symbols::isKnown(symbol)) << symbol.toStdString();
        EXPECT_FALSE(Symbols::pixmap(symbol, 11, Qt::white, 2).isNull());
    }
}

TEST(SettingsIcon, AWhiteSymbolOnARoundedTileShadedDownwards)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QPalette palette = scheme == ColorScheme::dark ? darkPalette() : lightPalette();
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner braces end the painter before the pixels are read, so its drawing has
            // reached the image by then.
            QPainter painter(&image);
            SettingsIcon::paint(painter, QRectF(0, 0, 48, 48), QStringLiteral("folder.fill"), SystemColor::cyan, 48,
                                palette);
        }
        // The corner lies outside the 11.52 px radius; the edge's middle inside the tile.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        // The rounding's centre is at (11.52, 11.52). The middle of pixel (1, 1) is about 14.2
        // away from it, well beyond the radius, so the smoothing of the edge does not reach it.
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
        EXPECT_EQ(qAlpha(image.pixel(24, 1)), 255);
        // Lighter at the top than at the bottom, and the bottom is the colour itself.
        // Down the middle, above and below the symbol (26.4 px, centred).
        const QColor top = image.pixelColor(24, 2);
        // The symbol's box runs from 10.8 to 37.2, so rows 2 and 46 show the bare tile.
        const QColor bottom = image.pixelColor(24, 46);
        EXPECT_GT(top.lightness(), bottom.lightness());
        const QColor cyan = Theme::system(SystemColor::cyan, scheme);
        // Row 46 lies just above the tile's lower edge, so its shade is close to the plain colour
        // but need not equal it.
        EXPECT_NEAR(bottom.red(), cyan.red(), 12);
        EXPECT_NEAR(bottom.blue(), cyan.blue(), 12);
        // The symbol is white.
        int white = 0;
        for (int y = 12; y < 36; ++y) {
            for (int x = 12; x < 36; ++x) {
                // The window of rows and columns 12 to 35 lies inside the symbol's box. Of its 576
                // pixels more than 50 must be pure white; smoothed edge pixels do not count.
                white += image.pixelColor(x, y) == QColor(Qt::white) ? 1 : 0;
            }
        }
        EXPECT_GT(white, 50);
    }
    // The radius is 0.24 and the symbol 0.55 of the tile's side: 20 gives 4.8 and 11, 48 gives
    // 11.52 and 26.4.
    EXPECT_DOUBLE_EQ(SettingsIcon::cornerRadius(20), 4.8);
    EXPECT_DOUBLE_EQ(SettingsIcon::symbolSize(20), 11);
    EXPECT_DOUBLE_EQ(SettingsIcon::cornerRadius(48), 11.52);
    EXPECT_DOUBLE_EQ(SettingsIcon::symbolSize(48), 26.4);
}

TEST(SettingsForm, SectionsWithHeadersFootersAndRowsThatHide)
{
    QWidget window;
    window.resize(360, 420); // narrow enough that the header's paragraph takes two lines
    auto *layout = new QVBoxLayout(&window);
    auto *form = new SettingsForm(&window);
    layout->addWidget(form);
    // The header text is dereferenced unchecked, which holds while the support pane has one, as
    // the table test above requires.
    auto *hero = new SettingsHero(SettingsPane::support, *settingsPaneHeaderText(SettingsPane::support));
    form->addSectionWith(hero);
    SettingsSection *section = form->addSection(QStringLiteral("Things"), QStringLiteral("<b>Plain</b> footer"));
    auto *field = new QLineEdit;
    QWidget *named = section->addLabeledRow(QStringLiteral("Name"), field);
    auto *button = new QPushButton(QStringLiteral("Do it"));
    QWidget *buttonRow = section->addRowOf({button}, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_TRUE(section->header()->isVisible());
    EXPECT_EQ(section->footer()->textFormat(), Qt::PlainText) << "never read as markup";
    EXPECT_EQ(accessibleName(field), QStringLiteral("Name")) << "named by its row's label";
    EXPECT_EQ(hero->titleLabel()->text(), QStringLiteral("Support"));
    // The paragraph wraps, is never cut short and leaves no empty line under it.
    EXPECT_EQ(hero->textLabel()->height(), hero->textLabel()->heightForWidth(hero->textLabel()->width()));
    // Taller than one line proves that the paragraph wrapped; without that, the height check above
    // would also pass for a single line.
    EXPECT_GT(hero->textLabel()->height(), hero->textLabel()->fontMetrics().height());
    // Rows of the box stack without overlapping; a hidden row gives its place back.
    EXPECT_LE(named->geometry().bottom(), buttonRow->geometry().top());
    const int boxHeight = section->box()->height();
    buttonRow->hide();
    QCoreApplication::processEvents();
    // The layout shrinks the box through queued events, so the new height is waited for and not
    // read straight after hide().
    ASSERT_TRUE(test::waitUntil([&] { return section->box()->height() < boxHeight; }, 2s));
}

class SheetTest : public ::testing::Test
{
protected:
    // Opens a sheet with one field and the buttons Delete, Cancel and Save, and puts the focus in
    // the field. The checks are EXPECT because the ASSERT macros cannot be used in a constructor.
    SheetTest()
    {
        owner.resize(600, 600);
        owner.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&owner));
        sheet = new SettingsSheet(QSize(440, 320), &owner);
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        field = new QLineEdit(body);
        column->addWidget(field);
        sheet->setBody(body);
        deleteButton = sheet->addDestructiveButton(QStringLiteral("Delete"));
        sheet->setCancelButton(QStringLiteral("Cancel"));
        saveButton = sheet->setDefaultButton(QStringLiteral("Save"));
        QObject::connect(saveButton, &QPushButton::clicked, sheet, &QDialog::accept);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        field->setFocus();
    }
    // The sheet is a child of owner but goes first: this body runs before the members are
    // destroyed, and deleting a child takes it off its parent's list, so it is not deleted twice.
    ~SheetTest() override { delete sheet; }

    QWidget owner;
    SettingsSheet *sheet;
    QLineEdit *field;
    QPushButton *deleteButton;
    QPushButton *saveButton;
};

TEST_F(SheetTest, FixedWindowModalWithItsBarPadded)
{
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(440, 320));
    EXPECT_EQ(sheet->minimumSize(), sheet->maximumSize());
    // Destructive at the start; Cancel then the default button at the end, 14 px in.
    EXPECT_EQ(deleteButton->geometry().left(), SettingsSheet::BarPadding);
    // QRect::right() is left + width - 1, hence the extra 1: with a width of 440 and a padding of
    // 14 the button's last column is 425. bottom() works the same way, giving 305 for a height of
    // 320.
    EXPECT_EQ(saveButton->geometry().right(), sheet->width() - 1 - SettingsSheet::BarPadding);
    EXPECT_LT(sheet->cancelButton()->geometry().right(), saveButton->geometry().left());
    EXPECT_EQ(sheet->height() - 1 - saveButton->geometry().bottom(), SettingsSheet::BarPadding);
    EXPECT_LT(sheet->body()->geometry().bottom(), saveButton->geometry().top());
}

TEST_F(SheetTest, ReturnPressesTheDefaultButtonOnlyWhileEnabled)
{
    QSignalSpy saved(saveButton, &QPushButton::clicked);
    saveButton->setEnabled(false);
    // Return in the field is meant for the default button; while that is disabled it must neither
    // be clicked nor let the sheet close.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(sheet->isVisible());
    saveButton->setEnabled(true);
    // Whatever has the focus, Cancel included: Return is Save.
    sheet->cancelButton()->setFocus();
    // In a plain QDialog a focused push button takes Return for itself, so this shows that the
    // sheet sends it to Save instead.
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(SheetTest, EscapePressesCancel)
{
    QSignalSpy cancelled(sheet->cancelButton(), &QPushButton::clicked);
    QSignalSpy rejected(sheet, &QDialog::rejected);
    QTest::keyClick(field, Qt::Key_Escape);
    // The key goes through the Cancel button, so whatever is connected to its click runs, and the
    // sheet is rejected once, not a second time by QDialog's own Escape handling.
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(SheetTest, CtrlWClosesTheSheetAsCancelWould)
{
    QSignalSpy cancelled(sheet->cancelButton(), &QPushButton::clicked);
    // Ctrl+Shift+W is not the close key: the sheet stays.
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(cancelled.count(), 0);
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(owner.isVisible()) << "only the sheet closes";

    // A sheet whose only button is its default one is dismissed the same way.
    auto *doneOnly = new SettingsSheet(QSize(300, 200), &owner);
    QSignalSpy rejected(doneOnly, &QDialog::rejected);
    doneOnly->setDefaultButton(QStringLiteral("Done"));
    doneOnly->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(doneOnly));
    QTest::keyClick(doneOnly->defaultButton(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(doneOnly->isVisible());
    delete doneOnly;
}

TEST(FailureAlert, OpensForATextAndClosingClearsIt)
{
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::optional<QString> failure;
    int cleared = 0;
    // failure plays the owner's state. The callback is how the alert hands a close by the user
    // back to it; without the reset the next follow() would be given the same text again.
    FailureAlert alert(QStringLiteral("Couldn't change the lock"), &window, [&] {
        ++cleared;
        failure.reset();
    });
    alert.follow(failure);
    EXPECT_EQ(alert.box(), nullptr);

    // Read as rich text, the tag at the start would be taken for an image and not be shown as
    // written.
    failure = QStringLiteral("<img src=x> is not a password.");
    alert.follow(failure);
    QMessageBox *box = alert.box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("Couldn't change the lock"));
    EXPECT_EQ(box->informativeText(), *failure);
    // The object name is one Qt sets inside QMessageBox, not part of its public interface, so the
    // null check tells a renamed label from a wrong text format.
    auto *message = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText) << "the sentence is shown as it stands";
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("OK"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));

    box->buttons().first()->click();
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(failure.has_value());
    alert.follow(failure);
    EXPECT_EQ(alert.box(), nullptr) << "it does not come back";

    // Escape closes and clears too; a text cleared elsewhere closes it without clearing again.
    failure = QStringLiteral("Try again.");
    alert.follow(failure);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert.box()));
    QTest::keyClick(alert.box(), Qt::Key_Escape);
    EXPECT_EQ(cleared, 2);
    failure = QStringLiteral("Once more.");
    alert.follow(failure);
    // Here the owner withdraws the text itself. Calling back would clear a state its owner has
    // already dealt with, so cleared stays at 2.
    alert.follow(std::nullopt);
    EXPECT_EQ(alert.box(), nullptr);
    EXPECT_EQ(cleared, 2);
    test::drainEvents();
}

TEST(ConfirmationDialog, OnlyTheDestructiveChoiceConfirms)
{
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case
    {
        const char *name;
        std::function<void(ConfirmationDialog &)> act;
        bool confirms;
    };
    // Return counts among the ways out, so the destructive button must not be what that key
    // presses.
    const Case cases[] = {
        {"destructive", [](ConfirmationDialog &dialog) { dialog.destructiveButton()->click(); }, true},
        {"cancel", [](ConfirmationDialog &dialog) { dialog.cancelButton()->click(); }, false},
        {"escape", [](ConfirmationDialog &dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }, false},
        {"return", [](ConfirmationDialog &dialog) { QTest::keyClick(&dialog, Qt::Key_Return); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog deletes itself after closing, so nothing here does. The QPointer turns null
        // when that happens, where a plain pointer would dangle.
        QPointer dialog = new ConfirmationDialog(QStringLiteral("Delete your account?"), QStringLiteral("For good."),
                                                 QStringLiteral("Delete Account"), &window);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        QSignalSpy confirmed(dialog.data(), &ConfirmationDialog::confirmed);
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        c.act(*dialog);
        EXPECT_EQ(confirmed.count(), c.confirms ? 1 : 0);
        EXPECT_EQ(finished.count(), 1);
        // The deletion waits for the event loop, so the queued events have to run before the
        // pointer is checked.
        test::drainEvents();
        EXPECT_TRUE(dialog.isNull()) << "it goes once closed";
    }
}

TEST(SegmentedPicker, ClicksAndArrowKeysChooseAndTell)
{
    SegmentedPicker picker(QStringLiteral("Appearance"),
                           {QStringLiteral("Auto"), QStringLiteral("Light"), QStringLiteral("Dark")});
    QSignalSpy activated(&picker, &SegmentedPicker::activated);
    picker.setCurrentIndex(0);
    EXPECT_EQ(picker.currentIndex(), 0);
    EXPECT_EQ(activated.count(), 0) << "applying the state tells nobody";
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    EXPECT_EQ(accessibleName(&picker), QStringLiteral("Appearance"));
    for (int i = 0; i < picker.count(); ++i) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(picker.segment(i));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), picker.segment(i)->text());
        EXPECT_TRUE(face->state().checkable);
        // Tab stops at the chosen segment only, as in a group of radio buttons; the arrows move from there.
        EXPECT_EQ((picker.segment(i)->focusPolicy() & Qt::TabFocus) != 0, i == 0);
    }
    QTest::mouseClick(picker.segment(2), Qt::LeftButton);
    EXPECT_EQ(picker.currentIndex(), 2);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.last().at(0).toInt(), 2);
    // The arrow moves from the chosen segment, so that one gets the focus first: Left takes 2 to 1
    // and is told like a click.
    picker.segment(2)->setFocus();
    QTest::keyClick(picker.segment(2), Qt::Key_Left);
    EXPECT_EQ(picker.currentIndex(), 1);
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated.last().at(0).toInt(), 1);
}

TEST(GrowingTextEdit, GrowsWithItsLinesBetweenTheBounds)
{
    // At least 2 lines and at most 4 are shown, however few or many the text has.
    GrowingTextEdit field(2, 4);
    field.resize(300, field.height());
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    EXPECT_EQ(field.shownLines(), 2);
    const int two = field.height();
    EXPECT_EQ(two, field.heightForLines(2));
    field.setPlainText(QStringLiteral("one\ntwo\nthree"));
    // The height may follow the text a little later, through the event loop, so it is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return field.height() == field.heightForLines(3); }, 2s));
    EXPECT_GT(field.height(), two);
    field.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    // Waits on the line count, as the height alone could not tell: it stops at 4 lines while the
    // text has 7.
    ASSERT_TRUE(test::waitUntil([&] { return field.lineCount() == 7; }, 2s));
    EXPECT_EQ(field.height(), field.heightForLines(4)) << "held at the most";
    EXPECT_EQ(field.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // A long line wraps and counts as the lines it shows.
    field.setPlainText(QString(200, u'w'));
    // The text has no line break, so a count of 3 or more can come from wrapping alone.
    ASSERT_TRUE(test::waitUntil([&] { return field.lineCount() >= 3; }, 2s));
    // shownLines() is the line count held between 2 and 4, so this check does not depend on how
    // many lines the font makes of the text.
    EXPECT_EQ(field.height(), field.heightForLines(field.shownLines()));
    field.clear();
    ASSERT_TRUE(test::waitUntil([&] { return field.height() == two; }, 2s));
    // Tab leaves the field rather than typing a tab.
    EXPECT_TRUE(field.tabChangesFocus());
}

TEST(ConfirmationMark, EachStartRunsItsOwnTimer)
{
    // Time moves by advance(), so the test waits for nothing real. The clock is declared first and
    // so outlives the mark, and can still be asked once the mark is gone.
    TestClock clock;
    auto mark = std::make_unique<ConfirmationMark>(clock);
    QSignalSpy changed(mark.get(), &ConfirmationMark::isShowingChanged);
    mark->start();
    EXPECT_TRUE(mark->isShowing());
    clock.advance(1000ms);
    mark->start(); // a second copy a second later
    EXPECT_EQ(mark->pendingCount(), 2);
    clock.advance(499ms);
    EXPECT_TRUE(mark->isShowing());
    // Each timer runs 1500 ms: the first from 0 to 1500, the second from 1000 to 2500. The clock
    // stands at 1499 before this step and at 1500 after it.
    clock.advance(1ms);
    EXPECT_FALSE(mark->isShowing()) << "the first timer ends it; the second is not a restart";
    EXPECT_EQ(mark->pendingCount(), 1);
    // Takes the clock to 3000, past the second timer's end at 2500, which finds the mark off
    // already and signals nothing.
    clock.advance(1500ms);
    EXPECT_FALSE(mark->isShowing());
    EXPECT_EQ(changed.count(), 2) << "on, then off once";
    // Leaves a timer running when the mark is destroyed; one that stayed on the clock would fire
    // for an object that is gone.
    mark->start();
    mark.reset();
    EXPECT_EQ(clock.pendingCount(), 0) << "its timers end with it";
}

TEST(TextLabel, ShortensInTheMiddleKeepingBothEnds)
{
    TextLabel label(Theme::font(TextStyle::title3), Hierarchy::primary);
    const QString address = QStringLiteral("a.very.long.address.that.goes.on@example-with-a-long-domain.com");
    label.setText(address);
    label.setElideMode(Qt::ElideMiddle);
    label.resize(160, label.sizeHint().height());
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    const QString shown = label.shownText();
    EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a.very"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".com"))) << shown.toStdString();
    EXPECT_LT(label.minimumSizeHint().width(), 40) << "it may shrink below its text";
    EXPECT_EQ(accessibleName(&label), address) << "the whole address for screen readers";
    // The full text is kept beside the shortened one, so widening the label brings it back.
    label.resize(800, label.height());
    EXPECT_EQ(label.shownText(), address);
}

TEST(TextLabel, AWrappedHeightFollowsItsTextFontAndMargins)
{
    // Each height is remembered per width; a new text, font or margin is measured afresh, never served stale.
    TextLabel label(Theme::font(TextStyle::body), Hierarchy::primary);
    label.setWordWrap(true);
    const QString words = QStringLiteral("A task in a project with a folder runs there, whichever route it's sent to.");
    label.setText(words);
    // 2000 px is meant to hold the sentence on one line, and 120 px is not; the narrow height is
    // what the later ones are compared with.
    const int one = label.heightForWidth(2000);
    const int narrow = label.heightForWidth(120);
    EXPECT_GT(narrow, one);
    EXPECT_EQ(label.heightForWidth(120), narrow);
    label.setText(words + u' ' + words + u' ' + words);
    // Same width, three times the words: a height remembered for the width alone would still equal
    // narrow.
    EXPECT_GT(label.heightForWidth(120), narrow);
    label.setText(words);
    label.setFont(Theme::font(TextStyle::title));
    EXPECT_GT(label.heightForWidth(120), narrow);
    label.setFont(Theme::font(TextStyle::body));
    // Going back to the first text and font must give the first height again, not the one measured
    // with the title font.
    EXPECT_EQ(label.heightForWidth(120), narrow);
    label.setContentsMargins(0, 10, 0, 10);
    // Top and bottom margins add 10 + 10 and leave the words their full width, so the wrapping is
    // the same.
    EXPECT_EQ(label.heightForWidth(120), narrow + 20);
    // This replaces the upper and lower margins. The words now have 70 of the 120 px, so the
    // growth comes from extra lines.
    label.setContentsMargins(50, 0, 0, 0);
    EXPECT_GT(label.heightForWidth(120), narrow) << "less room for the words";
}

} // namespace
} // namespace tandro
