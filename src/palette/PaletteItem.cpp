// Dot colours through the theme, fresh item ids, and running a chosen row.
#include "palette/PaletteItem.h"

#include "ui/Theme.h"

#include <QRandomGenerator>

#include <atomic>

namespace tandro {

QColor PaletteDot::color(const QPalette &palette) const
{
    switch (m_tone) {
    case Tone::project:
        return Theme::project(m_projectColor, palette);
    case Tone::red:
        return Theme::system(SystemColor::red, palette);
    case Tone::orange:
        return Theme::system(SystemColor::orange, palette);
    case Tone::secondary:
        return Theme::label(palette, Hierarchy::secondary);
    }
    return Theme::label(palette, Hierarchy::secondary);
}

QUuid PaletteItem::freshId()
{
    // A random process prefix and a counter: unique within the process without asking the system for randomness
    // per row.
    static const quint64 prefix = QRandomGenerator::global()->generate64();
    static std::atomic<quint64> counter{0};
    const quint64 n = counter.fetch_add(1, std::memory_order_relaxed);
    return QUuid(uint(prefix >> 32), ushort(prefix >> 16), ushort((prefix & 0x0fff) | 0x4000),
                 uchar(0x80 | (n >> 56 & 0x3f)), uchar(n >> 48), uchar(n >> 40), uchar(n >> 32), uchar(n >> 24),
                 uchar(n >> 16), uchar(n >> 8), uchar(n));
}

bool runPaletteItem(const QList<PaletteItem> &items, qsizetype index, const std::function<void()> &close)
{
    if (index < 0 || index >= items.size()) {
        return false;
    }
    // Copies: running the item may rebuild the list the caller holds.
    const bool closes = items.at(index).closes;
    const std::function<void()> run = items.at(index).run;
    if (run) {
        run();
    }
    if (closes && close) {
        close();
    }
    return true;
}

} // namespace tandro
