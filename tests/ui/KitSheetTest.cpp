// A picture of the kit for reviewers: every symbol, the status, priority and agent marks, chain lines, pills, key
// hints and the product's mark, in light and dark, saved as PNGs into the build folder (kit-light.png,
// kit-dark.png, and @2x versions drawn at twice the pixel ratio).
#include "ui/AgentLogo.h"
#include "ui/Appearance.h"
#include "ui/BrevantiMark.h"
#include "ui/ChainGuide.h"
#include "ui/KeyHint.h"
#include "ui/Pill.h"
#include "ui/PriorityIcon.h"
#include "ui/RowFill.h"
#include "ui/StatusIcon.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include "ScriptedPortal.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Paints the marks that rows draw without widgets.
class MarksCanvas final : public QWidget
{
public:
    using QWidget::QWidget;

    // The marks are drawn at fixed coordinates, so this is the room they need: the lowest row
    // starts at y 228 and is 20 high, ending at 248. A mark moved past 620 by 250 needs a larger
    // size here too.
    QSize sizeHint() const override { return {620, 250}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QStringList names = Symbols::names();
        for (int i = 0; i < names.size(); ++i) {
            // Twenty cells to a row, 30 px apart, with rows 26 px apart: symbol 25 lands in column
            // 5 of row 1, at (158, 34). The status marks begin at y 90, so three rows, 60 symbols,
            // fit above them; a fourth row would start at 86 and run into them.
            const QRectF cell(8 + (i % 20) * 30, 8 + (i / 20) * 26, 24, 24);
            Symbols::paint(painter, names[i], cell, 16, Theme::label(palette(), Hierarchy::primary));
        }
        qreal x = 8;
        for (const TaskStatus status :
             {TaskStatus::backlog, TaskStatus::draft, TaskStatus::todo, TaskStatus::doing, TaskStatus::done}) {
            // Small marks on the left, the same ones at twice the symbol size 150 px further
            // right, both stepped by the same x. Five steps take 130 px, so the two groups stay
            // apart.
            StatusIcon::paint(painter, QRectF(x, 96, 19, 19), status, 13, palette());
            StatusIcon::paint(painter, QRectF(x + 150, 90, 32, 32), status, 26, palette());
            x += 26;
        }
        x = 8;
        for (const std::optional<TaskPriority> priority :
             {std::optional<TaskPriority>(), std::optional(TaskPriority::low), std::optional(TaskPriority::medium),
              std::optional(TaskPriority::high)}) {
            PriorityIcon::paint(painter, QPointF(x, 132), priority, 11, palette());
            PriorityIcon::paint(painter, QPointF(x + 150, 128), priority, 22, palette());
            x += 26;
        }
        const QColor guide = Theme::label(palette(), Hierarchy::secondary);
        // The first chain has a gap in its middle column and goes on downwards; the second is a
        // last child, whose line stops at mid-height.
        ChainGuide{{true, false, true}, false, 14}.paint(painter, QPointF(320, 90), 34, guide);
        ChainGuide{{true, true}, true, 14}.paint(painter, QPointF(380, 90), 34, guide);
        RowFill{true, false, 10, 0.5}.paint(painter, QRectF(8, 160, 200, 34), palette());
        RowFill{false, true, 10, 0.5}.paint(painter, QRectF(216, 160, 200, 34), palette());
        KeyHint::paint(painter, QPointF(8, 206), QStringLiteral("⏎"), QStringLiteral("Open"), palette());
        KeyHint::paint(painter, QPointF(90, 206), QStringLiteral("⌘⏎"), QStringLiteral("Done"), palette());
        KeyHint::paint(painter, QPointF(180, 206), QStringLiteral("⌥↑↓"), QStringLiteral("Move"), palette());
        BrevantiMark::paint(painter, QPointF(300, 204), 20, Theme::label(palette(), Hierarchy::secondary));
        x = 8;
        for (const auto &[brand, word] : AgentBrandWords.entries) {
            AgentLogo::paint(painter, QRectF(x, 228, 20, 20), brand, 20, palette());
            x += 26;
        }
        // x carries on from the loop, so the mark for a label that names no brand stands right
        // after the last logo.
        AgentMark::paint(painter, QRectF(x, 228, 20, 20), QStringLiteral("someone"), 20, palette());
    }
};

// The ASSERT macros return from this function alone, so it must stay void, and a light sheet that
// fails to save does not keep the dark one from being tried.
void saveSheet(ColorScheme scheme, const QString &name)
{
    QWidget sheet;
    sheet.setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
    sheet.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&sheet);
    auto *canvas = new MarksCanvas(&sheet);
    canvas->setMinimumSize(canvas->sizeHint());
    layout->addWidget(canvas);
    auto *pills = new QWidget(&sheet);
    auto *glass = new PillGlass(pills, nullptr, &test::usualMotion());
    auto *row = new QHBoxLayout(pills);
    row->setSpacing(6);
    const QStringList titles = {"Active", "Backlog", "All", "Website", "Errands"};
    for (int i = 0; i < titles.size(); ++i) {
        auto *pill = new Pill(titles[i], pills, &test::usualMotion());
        // Indexes 0 to 2 share one glass name and 3 and 4 another, and one pill of each set is
        // switched on below.
        pill->setGlass(glass, i >= 3 ? QStringLiteral("pill-project") : QStringLiteral("pill"));
        if (i >= 3) {
            pill->setDot(Theme::project(i == 3 ? ProjectColor::blue : ProjectColor::orange, sheet.palette()));
        }
        row->addWidget(pill);
        pill->setOn(i == 0 || i == 3);
    }
    row->addStretch();
    layout->addWidget(pills);
    layout->addWidget(new AgentLogoStrip(
        {AgentBrand::claude, AgentBrand::codex, AgentBrand::jetbrains, AgentBrand::perplexity, AgentBrand::vscode}, 24,
        &sheet));
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_GE(canvas->width(), canvas->sizeHint().width());
    const QString folder = QCoreApplication::applicationDirPath();
    ASSERT_TRUE(sheet.grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    // Twice the pixels with a pixel ratio of 2 leaves the logical size equal to the sheet's: a 640
    // by 400 sheet gives 1280 by 800 pixels. The ratio has to be set before rendering, or the
    // sheet would fill a quarter of the image.
    QImage doubled(sheet.size() * 2, QImage::Format_ARGB32_Premultiplied);
    doubled.setDevicePixelRatio(2);
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn.
    doubled.fill(Qt::transparent);
    sheet.render(&doubled);
    ASSERT_TRUE(doubled.save(QDir(folder).filePath(name + QStringLiteral("@2x.png"))));
}

TEST(KitSheet, SavesAPictureOfTheKitInLightAndDark)
{
    saveSheet(ColorScheme::light, QStringLiteral("kit-light"));
    saveSheet(ColorScheme::dark, QStringLiteral("kit-dark"));
}

} // namespace
} // namespace tandro
