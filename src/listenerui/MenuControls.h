// MenuControls: the small pieces of the listener's tray window: the row button style (a soft fill on hover and
// press), the square icon button that can spin, the "Open Tandro" row, the glyph tile, the status pill, the thin
// usage bar and the moving scan line under a running run.
#pragma once

#include "listenerui/ListenerGlyph.h"
#include "listenerui/ListenerMenuLook.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QPainter;
class QVariantAnimation;

namespace tandro {

// The fill of a clickable row: the text colour at 12 % while pressed, 7 % under the pointer, else none.
double menuRowFillOpacity(bool pressed, bool hovered);
// Paints that fill, rounded 7.
void paintMenuRowFill(QPainter &painter, const QRectF &area, const QPalette &palette, bool pressed, bool hovered);
// Paints the keyboard focus ring around `area`.
void paintMenuFocus(QPainter &painter, const QRectF &area, const QPalette &palette);

// A button drawn as a menu row; subclasses paint the label. Main thread.
class MenuRowButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit MenuRowButton(QWidget *parent = nullptr);
    // The keyboard's focus ring shows: the focus came by Tab or a shortcut.
    bool showsFocusRing() const { return m_keyboardFocus && hasFocus(); }

protected:
    virtual void paintLabel(QPainter &painter, const QRectF &area) = 0;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_hovered = false;
    bool m_keyboardFocus = false;
};

// A symbol in a 28 × 28 square; its tooltip and accessible name are its help text. While `spins` and shown, the
// symbol turns; hidden or not spinning, no timer runs.
class MenuIconButton final : public MenuRowButton
{
    Q_OBJECT

public:
    MenuIconButton(QString symbol, const QString &help, qreal size, QWidget *parent = nullptr);

    void setSpins(bool spins);
    bool spins() const { return m_spins; }
    bool isTurning() const;
    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &area) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void follow();

    QString m_symbol;
    qreal m_size;
    bool m_spins = false;
    QVariantAnimation *m_turn; // child
};

// "Open Tandro": the product's mark, the text and, when there is one, the show-or-hide shortcut's key hint.
class OpenAppRow final : public MenuRowButton
{
    Q_OBJECT

public:
    explicit OpenAppRow(std::optional<QString> keys, QWidget *parent = nullptr);

    const std::optional<QString> &keys() const { return m_keys; }
    void setKeys(std::optional<QString> keys);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &area) override;

private:
    std::optional<QString> m_keys;
};

// The glyph in a 38 × 38 tile, 24 high, in the primary text colour.
class GlyphTile final : public QWidget
{
    Q_OBJECT

public:
    explicit GlyphTile(QWidget *parent = nullptr);
    void setPose(const ListenerGlyph::Pose &pose);
    QSize sizeHint() const override { return {38, 38}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ListenerGlyph::Pose m_pose = ListenerGlyph::Pose::rest();
};

// A dot and a word in a capsule.
class StatusPill final : public QWidget
{
    Q_OBJECT

public:
    explicit StatusPill(QWidget *parent = nullptr);
    void setLook(const Tint &dot, const QString &word);
    const QString &word() const { return m_word; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tint m_dot;
    QString m_word;
};

// A usage bar, 4 high.
class MiniBar final : public QWidget
{
    Q_OBJECT

public:
    explicit MiniBar(QWidget *parent = nullptr);
    void setValue(double percent, std::optional<QColor> accent);
    MiniBarLook look() const;
    QSize sizeHint() const override { return {64, 4}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_percent = 0;
    std::optional<QColor> m_accent;
};

// The scan line: a faint capsule with a bright sweep crossing it every 1.6 s, the same at every moment on every
// machine (its phase comes from the clock).
struct ScanLine
{
    static constexpr double Height = 3;
    static constexpr double Period = 1.6;
    // 0 … 1 through the current sweep at `moment`.
    static double phase(const QDateTime &moment);
    static void paint(QPainter &painter, const QRectF &area, const QColor &tint, double phase);
};

} // namespace tandro
