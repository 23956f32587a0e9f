// The six languages blocker ranking tells apart, and the recogniser that picks one for a text.
#pragma once

#include "platform/EnumWords.h"

#include <QStringView>

namespace tandro {

enum class BlockerLanguage { english, portuguese, spanish, french, german, italian };

// Declaration order is the order the recogniser is restricted to; the words are the ISO 639-1 codes.
inline constexpr EnumWords<BlockerLanguage, 6> BlockerLanguageCodes{{{
    {BlockerLanguage::english, QLatin1StringView("en")},
    {BlockerLanguage::portuguese, QLatin1StringView("pt")},
    {BlockerLanguage::spanish, QLatin1StringView("es")},
    {BlockerLanguage::french, QLatin1StringView("fr")},
    {BlockerLanguage::german, QLatin1StringView("de")},
    {BlockerLanguage::italian, QLatin1StringView("it")},
}}};

// The dominant language of a text among the six (CLD2's best guesses, most likely first, restricted to them);
// English when the recogniser names none of them. Safe on any thread.
BlockerLanguage recognizeBlockerLanguage(QStringView text);

} // namespace tandro
