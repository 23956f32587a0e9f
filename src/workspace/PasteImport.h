// What Ctrl+V attaches to the open task: the files copied in a file manager, or the image or video data of a
// screenshot or a copied clip, named as the other desktop names pasted media.
#pragma once

#include "store/MediaPreparation.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;

namespace tandro {

// The format whose data is attached, from one clipboard item's formats in their order: none when text (a link
// list included) comes before any image or video; else the first image or video; else the first other format.
// Qt's own in-process formats ("application/x-qt-…") are never attached.
std::optional<QString> firstSupportedPasteType(const QStringList &formats);

// The sources Ctrl+V attaches, in clipboard order, or none. Copied files come first: when every URL is a local file,
// one source per path as it was copied, skipping folders and links to folders (a path that cannot be resolved is
// kept). Otherwise the data of firstSupportedPasteType, typed with that format and named "Photo" or "Video", the
// local time `now` as it reads, and the type's file extension ("jpg" when it has none). The X11 clipboard holds one
// item, so a clipboard whose text comes first attaches nothing and pastes as text. Reads the file system; main
// thread.
QList<FileSource> pasteboardFileSources(const QMimeData &data, const QDateTime &now);

} // namespace tandro
