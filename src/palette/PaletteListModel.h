// PaletteListModel: the rows of the palette's list. Each keystroke hands it the new visible list, and it tells the
// view only what moved: rows removed, rows inserted and rows whose text or look changed, so the list keeps its
// place and its screen-reader items. A new mode starts the list over.
#pragma once

#include "palette/PaletteItem.h"

#include <QAbstractListModel>
#include <QList>

namespace tandro {

// Main thread.
class PaletteListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit PaletteListModel(QObject *parent = nullptr);

    const QList<PaletteItem> &items() const { return m_items; }
    const PaletteItem *itemAt(int row) const;

    // Brings the rows to `items` by removals, insertions and changes, matching rows by what they show.
    void update(QList<PaletteItem> items);
    // Starts over with `items` (a mode change).
    void reset(QList<PaletteItem> items);

    // Two rows are the same row when these agree; a row that stays but shows something else is changed.
    static bool isSameRow(const PaletteItem &a, const PaletteItem &b);
    static bool looksAlike(const PaletteItem &a, const PaletteItem &b);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // More separate edits than this replace the middle of the list instead.
    static constexpr int MaxEdits = 8;

private:
    void replaceMiddle(QList<PaletteItem> next);

    QList<PaletteItem> m_items;
};

} // namespace tandro
