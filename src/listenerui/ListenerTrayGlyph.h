// ListenerTrayGlyph: turns the glyph model's frames into the tray item's icon and tooltip, in the colour of the
// desktop's panel text, telling the tray only when a frame's pixels changed, and only while the item is on the tray.
#pragma once

#include "listenerui/ListenerGlyph.h"
#include "ui/Appearance.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

namespace tandro {

class ListenerGlyphModel;

// The glyph's colour on the desktop's panel: the text colour of the desktop's scheme (light without a preference).
// GNOME's top bar is dark in both schemes, so there the glyph is always light.
QColor trayGlyphColor(std::optional<ColorScheme> desktopScheme, bool panelAlwaysDark);
// Whether the running desktop is GNOME (XDG_CURRENT_DESKTOP names it).
bool desktopPanelAlwaysDark();

// Main thread; owned by the app beside the tray. `desktop` may be null (light).
class ListenerTrayGlyph final : public QObject
{
    Q_OBJECT

public:
    ListenerTrayGlyph(ListenerGlyphModel &model, DesktopColorScheme *desktop, bool panelAlwaysDark,
                      QObject *parent = nullptr);

    const QIcon &icon() const { return m_icon; }
    QString toolTip() const;
    QColor color() const;
    // How many times the icon was handed on; frames whose pixels equal the last one's are not.
    int iconChanges() const { return m_iconChanges; }
    // How many frames were drawn, handed on or not.
    int frames() const { return m_frames; }
    // Renders the model's current frame; tells iconChanged when its pixels differ from the last frame's. Does
    // nothing while the item is hidden.
    void render();
    // Whether the tray shows the item (shown until told otherwise). Hidden, no frame is drawn however fast the glyph
    // moves; shown again, the frame of the moment is drawn at once.
    void setShown(bool shown);
    bool isShown() const { return m_shown; }

signals:
    void iconChanged(const QIcon &icon);
    void toolTipChanged(const QString &toolTip);

private:
    QPointer<ListenerGlyphModel> m_model;
    QPointer<DesktopColorScheme> m_desktop;
    bool m_panelAlwaysDark;
    QList<QImage> m_frame;
    QIcon m_icon;
    int m_iconChanges = 0;
    int m_frames = 0;
    bool m_shown = true;
};

} // namespace tandro
