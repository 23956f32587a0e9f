// The storage meter.
#include "settings/StorageUsageMeter.h"

#include "platform/Formatters.h"
#include "platform/TimeContext.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace tandro {

namespace {

// Turns a byte total and a file count into the texts, fill ratio and colour of a storage meter,
// and shows them. The calculation stands alone in storageMeterLook, which touches no widget. The
// meter keeps the last two numbers; setUsage stores them and apply() computes a fresh look and
// hands it to the labels and the bar. The bar holds only a colour and a step count, which it reads
// back when it paints.
constexpr int BarHeight = 6;

} // namespace

StorageMeterLook storageMeterLook(qint64 bytes, qint64 fileCount, const QLocale &locale)
{
    StorageMeterLook look;
    const QString amount = formatByteCount(bytes, locale);
    const QString allowance = formatByteCount(StorageMeterLook::Allowance, locale);
    look.amountLine = amount + QStringLiteral(" of ") + allowance + QStringLiteral(" used");
    look.barValue = amount + QStringLiteral(" of ") + allowance;
    // The ratio stays unclamped for the colour choice and only the drawn value is held to 0...1.
    // With 4.5 GiB the ratio is 0.9, so orange; with 6 GiB it is 1.2, so red, with a value of 1.0.
    const double ratio = static_cast<double>(bytes) / static_cast<double>(StorageMeterLook::Allowance);
    look.value = std::clamp(ratio, 0.0, 1.0);
    look.fill = ratio >= 1 ? StorageFill::red : ratio >= 0.9 ? StorageFill::orange : StorageFill::accent;
    look.countText = fileCount == 1 ? QStringLiteral("1 file") : locale.toString(fileCount) + QStringLiteral(" files");
    // The strict comparison keeps the difference above zero: exactly at the allowance, or beyond
    // it, the text is "Full".
    look.remainder = bytes < StorageMeterLook::Allowance
                         ? formatByteCount(StorageMeterLook::Allowance - bytes, locale) + QStringLiteral(" left")
                         : QStringLiteral("Full");
    return look;
}

StorageMeterLook storageMeterLook(qint64 bytes, qint64 fileCount)
{
    return storageMeterLook(bytes, fileCount, TimeContext::locale());
}

StorageBar::StorageBar(QWidget *parent)
    : QProgressBar(parent)
{
    setRange(0, Steps);
    setTextVisible(false);
    setAccessibleName(QStringLiteral("Storage used"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StorageBar::setLook(const StorageMeterLook &look)
{
    m_fill = look.fill;
    setValue(qRound(look.value * Steps));
    setAccessibleDescription(look.barValue);
    // Two looks can round to the same step and differ in colour: a ratio of 0.9996 gives step 1000
    // in orange, a ratio of 1 gives step 1000 in red. A repaint tied to the value alone would miss
    // that.
    update();
}

QSize StorageBar::sizeHint() const
{
    return {200, BarHeight};
}

QSize StorageBar::minimumSizeHint() const
{
    return {40, BarHeight};
}

void StorageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::separator(palette()));
    painter.drawRoundedRect(track, radius, radius);
    // A progress bar that was never given a value reports one below its minimum, so the fraction
    // can be negative as well as zero; both leave the bare track.
    const double fraction = static_cast<double>(value() - minimum()) / static_cast<double>(maximum() - minimum());
    if (fraction <= 0) {
        return;
    }
    QColor color = Theme::accent(palette());
    if (m_fill == StorageFill::orange) {
        color = Theme::system(SystemColor::orange, palette());
    } else if (m_fill == StorageFill::red) {
        color = Theme::system(SystemColor::red, palette());
    }
    // The fill is clipped to the track, so a sliver keeps the track's rounded end.
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    painter.setClipPath(clip);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, track.height()), radius,
                            radius);
}

StorageUsageMeter::StorageUsageMeter(QWidget *parent)
    : QWidget(parent)
    , m_amount(new TextLabel(Theme::font(TextStyle::subheadline), Hierarchy::secondary))
    , m_bar(new StorageBar)
    , m_count(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary))
    , m_remainder(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary))
{
    auto *title = new TextLabel(Theme::font(TextStyle::headline), Hierarchy::primary);
    title->setText(QStringLiteral("Storage"));
    m_amount->setElideMode(Qt::ElideRight);
    m_remainder->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *counts = new QHBoxLayout;
    counts->setContentsMargins(0, 0, 0, 0);
    counts->addWidget(m_count, 0, Qt::AlignVCenter);
    counts->addStretch(1);
    counts->addWidget(m_remainder, 0, Qt::AlignVCenter);

    // The labels and the bar are created without a parent. Adding them to this layout makes them
    // children of the meter, which then deletes them.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);
    column->addWidget(title);
    column->addWidget(m_amount);
    column->addWidget(m_bar);
    column->addLayout(counts);
    // Shows zero bytes and "0 files" until the first setUsage, instead of empty labels.
    apply();
}

void StorageUsageMeter::setUsage(qint64 bytes, qint64 fileCount)
{
    m_bytes = bytes;
    m_files = fileCount;
    apply();
}

void StorageUsageMeter::apply()
{
    m_look = storageMeterLook(m_bytes, m_files);
    m_amount->setText(m_look.amountLine);
    m_bar->setLook(m_look);
    m_count->setText(m_look.countText);
    m_remainder->setText(m_look.remainder);
}

} // namespace tandro
