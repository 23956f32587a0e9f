// The scheduled-send editor's controls at the widths it is shown at (the "Waiting to send" sheet and the task
// detail's popover), in the fonts this machine has: every pill's title, every date and time the field can show and
// every button's title fit their controls, with nothing overlapping or outside the editor.
#include "agents/ScheduledSends.h"
#include "platform/TimeContext.h"
#include "ui/Appearance.h"
#include "ui/GrowingTextEdit.h"
#include "ui/Pill.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// A pill's title stands 10 in from either side.
constexpr int PillPadding = 10;

QRect placeIn(const QWidget *widget, const QWidget *ancestor)
{
    return {widget->mapTo(ancestor, QPoint(0, 0)), widget->size()};
}

// The room the field's line edit gives its text: its contents less its margins and the two pixels Qt keeps on
// either side of the text.
int textRoom(const QDateTimeEdit &field)
{
    const QLineEdit *edit = field.findChild<QLineEdit *>();
    const QMargins margins = edit->textMargins();
    return edit->contentsRect().width() - margins.left() - margins.right() - 2 * 2;
}

TEST(ScheduledSendEditorLayout, EveryTextFitsItsControlInTheSheetAndInThePopover)
{
    // At 10:00 every preset is offered: "In an hour", "This evening", "Tomorrow morning", "Next week".
    ScopedTimeContext time("Europe/London", QLocale(QLocale::English, QLocale::UnitedStates),
                           QDateTime(QDate(2026, 12, 18), QTime(10, 0), QTimeZone("Europe/London")));
    ScheduledDelegation send;
    send.id = QUuid::createUuid();
    send.status = ScheduledDelegation::State::pending;
    send.sendAt = TimeContext::now().addDays(7);
    send.message = QStringLiteral("Ship it");

    struct Place
    {
        const char *name;
        int width;
    };
    // The sheet's 540 less its padding of 20 a side and its scroll bar, and the detail's popover of 440 less 16 a
    // side.
    const int scrollBar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const Place places[] = {{"sheet", ScheduledSendsSheet::Size.width() - 2 * 20 - scrollBar}, {"popover", 408}};
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        QWidget host;
        host.setPalette(lightPalette());
        host.setFixedWidth(place.width);
        auto *column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        auto *editor = new ScheduledSendEditor(nullptr, send, {}, &host);
        column->addWidget(editor);
        // As the sheet's scroll area and the popover size it: the height its layout needs at that width.
        host.resize(place.width, host.heightForWidth(place.width));
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        const QRect inside = editor->rect();

        ASSERT_EQ(editor->pills().size(), 4);
        QList<QRect> taken;
        for (const Pill *pill : editor->pills()) {
            SCOPED_TRACE(pill->title().toStdString());
            const int needed = QFontMetrics(Pill::font()).horizontalAdvance(pill->title());
            EXPECT_LE(needed, pill->width() - 2 * PillPadding) << "the title is cut";
            taken.append(placeIn(pill, editor));
        }

        // Every month's name and every hour the field can show, at the width the layout gave it.
        QDateTimeEdit &field = *editor->timeField();
        const QFontMetrics metrics(field.font());
        for (int month = 1; month <= 12; ++month) {
            for (const int hour : {0, 10, 12, 22}) {
                field.setDateTime(QDateTime(QDate(2027, month, 28), QTime(hour, 58)));
                const QString shown = field.findChild<QLineEdit *>()->displayText();
                EXPECT_LE(metrics.horizontalAdvance(shown), textRoom(field)) << shown.toStdString() << " is cut";
            }
        }
        taken.append(placeIn(&field, editor));

        for (const QPushButton *button :
             {editor->cancelButton(), editor->sendNowButton(), editor->rescheduleButton()}) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_GE(button->width(), button->sizeHint().width()) << "the title is cut";
            taken.append(placeIn(button, editor));
        }
        for (qsizetype i = 0; i < taken.size(); ++i) {
            EXPECT_TRUE(inside.contains(taken[i])) << "control " << i << " is outside the editor";
            for (qsizetype j = i + 1; j < taken.size(); ++j) {
                EXPECT_FALSE(taken[i].intersects(taken[j])) << "controls " << i << " and " << j << " overlap";
            }
        }
        field.setDateTime(TimeContext::toLocal(send.sendAt));
        const QString picture = QDir(QCoreApplication::applicationDirPath())
                                    .filePath(QStringLiteral("scheduled-send-editor-%1.png").arg(place.name));
        EXPECT_TRUE(host.grab().save(picture));
    }
}

} // namespace
} // namespace tandro
