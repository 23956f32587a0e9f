// The tray's icon and tooltip from the glyph model.
#include "listenerui/ListenerTrayGlyph.h"

#include "listenerui/ListenerGlyphModel.h"

#include <QGuiApplication>
#include <QPixmap>

namespace tandro {

// Draws the glyph model's pose and count into one image per tray size and hands them on as a
// single icon. Pose, mood and desktop colour changes all lead to render(), which stops early while
// the item is hidden and emits iconChanged when the images differ from the stored ones. The
// tooltip is read from the model on demand and announced on mood and attention changes.
QColor trayGlyphColor(std::optional<ColorScheme> desktopScheme, bool panelAlwaysDark)
{
    const bool dark = panelAlwaysDark || desktopScheme == ColorScheme::dark;
    return (dark ? darkPalette() : lightPalette()).color(QPalette::WindowText);
}

bool desktopPanelAlwaysDark()
{
    const QByteArray desktops = qgetenv("XDG_CURRENT_DESKTOP");
    // The variable may hold several names split by colons: ubuntu:GNOME matches on its second
    // entry, while an unset variable gives one empty entry and so false.
    for (const QByteArray &name : desktops.split(':')) {
        if (name.trimmed().compare("GNOME", Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

ListenerTrayGlyph::ListenerTrayGlyph(ListenerGlyphModel &model, DesktopColorScheme *desktop, bool panelAlwaysDark,
                                     QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_desktop(desktop)
    , m_panelAlwaysDark(panelAlwaysDark)
{
    connect(&model, &ListenerGlyphModel::poseChanged, this, &ListenerTrayGlyph::render);
    connect(&model, &ListenerGlyphModel::moodChanged, this, [this] {
        render();
        emit toolTipChanged(toolTip());
    });
    connect(&model, &ListenerGlyphModel::needsAttentionChanged, this, [this] { emit toolTipChanged(toolTip()); });
    if (desktop != nullptr) {
        connect(desktop, &DesktopColorScheme::preferenceChanged, this, &ListenerTrayGlyph::render);
    }
    // The first frame is drawn before a caller can connect to iconChanged, so the first icon has
    // to be fetched through icon().
    render();
}

QString ListenerTrayGlyph::toolTip() const
{
    return m_model ? m_model->tooltip() : QString();
}

QColor ListenerTrayGlyph::color() const
{
    return trayGlyphColor(m_desktop ? m_desktop->preference() : std::nullopt, m_panelAlwaysDark);
}

void ListenerTrayGlyph::setShown(bool shown)
{
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    render();
}

void ListenerTrayGlyph::render()
{
    if (!m_model || !m_shown) {
        return;
    }
    ++m_frames;
    const QColor shade = color();
    const QList<int> &sides = ListenerGlyph::traySides(qApp ? qApp->devicePixelRatio() : 1.0);
    QList<QImage> frame;
    frame.reserve(sides.size());
    for (int side : sides) {
        frame.append(ListenerGlyph::squareImage(m_model->pose(), m_model->count(), side, shade));
    }
    if (frame == m_frame) {
        return;
    }
    m_frame = std::move(frame);
    QIcon icon;
    for (const QImage &image : m_frame) {
        icon.addPixmap(QPixmap::fromImage(image));
    }
    m_icon = icon;
    ++m_iconChanges;
    emit iconChanged(m_icon);
}

} // namespace tandro
