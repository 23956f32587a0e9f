// RevealedKeySheet: the sheet that shows a new agent key once, with its ready-made set-up lines, each a
// CopyRow whose button puts its value on the clipboard and shows a tick for 1.5 s.
#pragma once

#include "ui/SettingsSheet.h"

#include <QString>
#include <QUrl>

class QToolButton;

namespace tandro {

class ConfirmationMark;
class SteadyClock;
class TextLabel;

// Main thread. The value is plain text on at most four lines that can be selected; the copy writes the clipboard
// (never the selection) and nothing else: no log, no file.
class CopyRow final : public QWidget
{
    Q_OBJECT

public:
    CopyRow(const QString &title, const QString &value, SteadyClock &clock, QWidget *parent = nullptr);

    const QString &value() const { return m_value; }
    bool copied() const;
    QToolButton *copyButton() const { return m_button; }
    TextLabel *valueLabel() const { return m_valueLabel; }

    // Clears the clipboard, puts the value on it and shows the tick for 1.5 s.
    void copy();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyIcon();

    QString m_value;
    TextLabel *m_valueLabel;  // child
    QToolButton *m_button;    // child
    ConfirmationMark *m_mark; // child
};

// Main thread. The key lives only in this sheet's rows and goes with it.
class RevealedKeySheet final : public SettingsSheet
{
    Q_OBJECT

public:
    static constexpr QSize Size{520, 460};

    RevealedKeySheet(const QString &name, const QString &key, const QUrl &mcpURL, const QUrl &agentAPIURL,
                     SteadyClock &clock, QWidget *parent);

    // The "Key" row, then the four set-up rows (none while there is no address to put in them).
    const QList<CopyRow *> &rows() const { return m_rows; }
    TextLabel *nameHeader() const;
    // The sentence in place of the set-up rows, or null while they show.
    TextLabel *unavailableText() const { return m_unavailable; }

private:
    QList<CopyRow *> m_rows;
    TextLabel *m_unavailable = nullptr; // child
    class SettingsSection *m_keySection = nullptr;
};

} // namespace tandro
