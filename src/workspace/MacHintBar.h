// MacHintBar: the bar under the task list: how many tasks a range holds, and which keys do what now: what Return
// does on the cursor row, and the user's own bindings to complete, complete with a note, move and open the
// actions. It only reads; it has no buttons.
#pragma once

#include "ui/Shortcut.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

namespace tandro {

class MacController;
class ShortcutStore;

// Main thread. Redrawn whenever the selection, the rows or the bindings change.
class MacHintBar final : public QWidget
{
    Q_OBJECT

public:
    struct Hint
    {
        QString keys;
        QString label;

        bool operator==(const Hint &) const = default;
    };
    struct Content
    {
        std::optional<QString> count; // "3 selected"
        QList<Hint> hints;

        bool operator==(const Content &) const = default;
    };

    // A binding as the hints write it: its keys as this desktop names them ("Ctrl+Return").
    static QString keysText(const Shortcut &shortcut);
    // Both moves on the arrows with the same modifiers: those modifiers and "↑↓"; else each binding, up first,
    // joined by a space; none without either.
    static std::optional<QString> moveKeys(const std::optional<Shortcut> &up, const std::optional<Shortcut> &down);
    static Content content(const MacController &controller, const ShortcutStore &shortcuts);

    MacHintBar(MacController &controller, ShortcutStore &shortcuts, QWidget *parent = nullptr);

    const Content &current() const { return m_content; }
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MacController &m_controller;
    ShortcutStore &m_shortcuts;
    Content m_content;
};

} // namespace tandro
