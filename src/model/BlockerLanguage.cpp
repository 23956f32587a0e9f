// Language recognition for blocker ranking, on CLD2.
#include "model/BlockerLanguage.h"

#include <QByteArray>
#include <QString>

#include <public/compact_lang_det.h>
#include <public/encodings.h>

#include <optional>

namespace tandro {
namespace {

// Turns a text into one of six languages: its UTF-8 bytes go to CLD2, which fills up to three
// guesses, and the first guess that fromCld can translate wins. A guess outside the six yields
// nullopt and is passed over, and English is the answer for empty text or when no guess fits.
std::optional<BlockerLanguage> fromCld(CLD2::Language language)
{
    switch (language) {
    case CLD2::ENGLISH:
        return BlockerLanguage::english;
    case CLD2::PORTUGUESE:
        return BlockerLanguage::portuguese;
    case CLD2::SPANISH:
        return BlockerLanguage::spanish;
    case CLD2::FRENCH:
        return BlockerLanguage::french;
    case CLD2::GERMAN:
        return BlockerLanguage::german;
    case CLD2::ITALIAN:
        return BlockerLanguage::italian;
    default:
        return std::nullopt;
    }
}

} // namespace

BlockerLanguage recognizeBlockerLanguage(QStringView text)
{
    // QString's UTF-8 conversion replaces lone surrogates, but the checking entry point costs nothing extra and
    // keeps the library safe from anything it would not accept.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty()) {
        return BlockerLanguage::english;
    }
    CLD2::Language languages[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE};
    int percents[3] = {0, 0, 0};
    double scores[3] = {0, 0, 0};
    int textBytes = 0;
    bool isReliable = false;
    int validPrefixBytes = 0;
    const CLD2::CLDHints hints = {nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    // The true flag declares plain text, so angle brackets are not read as HTML markup, and the
    // empty hints leave the guess to the text.
    CLD2::ExtDetectLanguageSummaryCheckUTF8(utf8.constData(), int(utf8.size()), true, &hints, 0, languages, percents,
                                            scores, nullptr, &textBytes, &isReliable, &validPrefixBytes);
    for (int i = 0; i < 3; ++i) {
        if (percents[i] <= 0) {
            continue;
        }
        // With Dutch at 60 percent and German at 30, Dutch gives nullopt and German is returned.
        if (const std::optional<BlockerLanguage> known = fromCld(languages[i])) {
            return *known;
        }
    }
    return BlockerLanguage::english;
}

} // namespace tandro
