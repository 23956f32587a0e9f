// HintBar: the bar under the task list: how many tasks a range holds, and which keys do what now: what Return
// does on the cursor row, and the user's own bindings to complete, complete with a note, move and open the
// actions. It only reads; it has no buttons. Each hint is a `KeyHint` of its own, so a screen reader finds every
// hint with its label and keys.
#pragma once

#include "ui/Shortcut.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

namespace tandro {

class KeyHint;
class WorkspaceController;
class ShortcutStore;

// Main thread. Redrawn whenever the selection, the rows or the bindings change.
class HintBar final : public QWidget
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
    static Content content(const WorkspaceController &controller, const ShortcutStore &shortcuts);

    HintBar(WorkspaceController &controller, ShortcutStore &shortcuts, QWidget *parent = nullptr);

    const Content &current() const { return m_content; }
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The hints from the right edge leftwards; a narrow panel hides those that do not fit, from the left.
    void placeHints();

    WorkspaceController &m_controller;
    ShortcutStore &m_shortcuts;
    Content m_content;
    QList<KeyHint *> m_hints; // one per hint of the content, in its order
};

} // namespace tandro
