// Derives field-limited date patterns from the locale's long date format, so the order and punctuation of day,
// month and year are the locale's own.
#include "platform/DateFormat.h"

#include "platform/TimeContext.h"

#include <QList>

namespace tandro {
namespace {

struct Token
{
    QString text;
    bool isField = false;
    QChar letter; // for fields: d, M, y, ...
};

QList<Token> tokenize(const QString &pattern)
{
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            // Quoted literal, '' stands for one quote.
            qsizetype end = i + 1;
            QString literal;
            while (end < pattern.size()) {
                if (pattern[end] == u'\'') {
                    if (end + 1 < pattern.size() && pattern[end + 1] == u'\'') {
                        literal += u'\'';
                        end += 2;
                        continue;
                    }
                    break;
                }
                literal += pattern[end];
                ++end;
            }
            if (!tokens.isEmpty() && !tokens.last().isField) {
                tokens.last().text += QStringLiteral("'") + literal + QStringLiteral("'");
            } else {
                tokens.append(Token{QStringLiteral("'") + literal + QStringLiteral("'"), false, QChar()});
            }
            i = end + 1;
            continue;
        }
        if (c.isLetter() && c.unicode() < 128) {
            qsizetype end = i;
            while (end < pattern.size() && pattern[end] == c) {
                ++end;
            }
            tokens.append(Token{pattern.mid(i, end - i), true, c});
            i = end;
            continue;
        }
        if (!tokens.isEmpty() && !tokens.last().isField) {
            tokens.last().text += c;
        } else {
            tokens.append(Token{QString(c), false, QChar()});
        }
        ++i;
    }
    return tokens;
}

// A literal that only separates fields (spaces, commas) and can go with the field it follows or precedes.
bool isDetachable(const Token &token)
{
    for (const QChar c : token.text) {
        if (!(c.isSpace() || c == u',' || c == u'\'')) {
            return false;
        }
    }
    return true;
}

void removeField(QList<Token> &tokens, QChar letter, bool literalMayBeAttached)
{
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].isField || tokens[i].letter != letter) {
            continue;
        }
        const bool isFirst = i == 0;
        tokens.removeAt(i);
        if (isFirst) {
            // A leading field takes the literal after it (", " or, in East Asian formats, its unit such as 年); a
            // later one the literal before it (" de " in Spanish) when that literal belongs to it.
            if (i < tokens.size() && !tokens[i].isField && (literalMayBeAttached || isDetachable(tokens[i]))) {
                tokens.removeAt(i);
            }
        } else if (i - 1 >= 0 && !tokens[i - 1].isField && (literalMayBeAttached || isDetachable(tokens[i - 1]))) {
            tokens.removeAt(i - 1);
        } else if (i < tokens.size() && !tokens[i].isField && isDetachable(tokens[i])) {
            tokens.removeAt(i);
        }
        return;
    }
}

QString join(const QList<Token> &tokens)
{
    QString pattern;
    for (const Token &token : tokens) {
        pattern += token.text;
    }
    return pattern.trimmed();
}

// Some locales (the C locale among them) give seconds in their short time; a time shown to a person never has them.
QString withoutSeconds(QString pattern)
{
    for (const QLatin1StringView seconds :
         {QLatin1StringView(":ss"), QLatin1StringView(".ss"), QLatin1StringView(":s"), QLatin1StringView(".s")}) {
        pattern.remove(seconds);
    }
    return pattern;
}

} // namespace

QString localizedDatePattern(DateFields fields, const QLocale &locale)
{
    switch (fields) {
    case DateFields::weekday:
        return QStringLiteral("dddd");
    case DateFields::abbreviatedWeekday:
        return QStringLiteral("ddd");
    case DateFields::fullDate:
    case DateFields::fullMonthYear:
    case DateFields::monthDay:
    case DateFields::monthDayYear:
    case DateFields::weekdayMonthDay:
    case DateFields::fullWeekdayMonthDay:
    case DateFields::fullWeekdayFullMonthDay:
        break;
    }
    const bool fullDate = fields == DateFields::fullDate;
    const bool wantsWeekday = fields == DateFields::weekdayMonthDay || fields == DateFields::fullWeekdayMonthDay ||
                              fields == DateFields::fullWeekdayFullMonthDay || fullDate;
    const bool fullWeekday =
        fields == DateFields::fullWeekdayMonthDay || fields == DateFields::fullWeekdayFullMonthDay || fullDate;
    const bool fullMonth =
        fields == DateFields::fullWeekdayFullMonthDay || fields == DateFields::fullMonthYear || fullDate;
    QList<Token> tokens = tokenize(locale.dateFormat(QLocale::LongFormat));
    bool hasWeekday = false;
    for (Token &token : tokens) {
        if (token.isField && token.letter == u'M' && token.text.size() == 4 && !fullMonth) {
            token.text = QStringLiteral("MMM");
        }
        if (token.isField && token.letter == u'M' && token.text.size() == 3 && fullDate) {
            // A long date that abbreviates its month name (Wolof, Yoruba) still writes it out; a month in digits
            // (Chinese, Japanese, Korean) stays in digits.
            token.text = QStringLiteral("MMMM");
        }
        if (token.isField && token.letter == u'd' && token.text.size() >= 3) {
            hasWeekday = true;
            token.text = fullWeekday ? QStringLiteral("dddd") : QStringLiteral("ddd");
        }
        if (token.isField && token.letter == u'y') {
            token.text = QStringLiteral("yyyy");
        }
    }
    if (fullWeekday && !hasWeekday) {
        // A locale whose long date names no weekday still gets one, in front as most locales write it.
        tokens.prepend(Token{QStringLiteral(", "), false, QChar()});
        tokens.prepend(Token{QStringLiteral("dddd"), true, u'd'});
        hasWeekday = true;
    }
    if (!wantsWeekday || !hasWeekday) {
        // Remove the weekday: a field "ddd" (the day number is "d" or "dd").
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (tokens[i].isField && tokens[i].letter == u'd' && tokens[i].text.size() >= 3) {
                tokens[i].letter = u'W'; // mark, then remove through the common path
                removeField(tokens, u'W', false);
                break;
            }
        }
    }
    if (fields == DateFields::fullMonthYear) {
        removeField(tokens, u'd', true);
        // What separated the day from the year ("March 5, 2025") leaves a comma between month and year.
        for (Token &token : tokens) {
            if (!token.isField && isDetachable(token)) {
                token.text = QStringLiteral(" ");
            }
        }
    }
    if (fields != DateFields::monthDayYear && fields != DateFields::fullMonthYear && !fullDate) {
        removeField(tokens, u'y', true);
    }
    return join(tokens);
}

QString formatLocalizedDate(QDate date, DateFields fields, const QLocale &locale)
{
    return locale.toString(date, localizedDatePattern(fields, locale));
}

QString formatLocalizedDate(QDate date, DateFields fields)
{
    return formatLocalizedDate(date, fields, TimeContext::locale());
}

QString localizedShortTimePattern(const QLocale &locale)
{
    return withoutSeconds(locale.timeFormat(QLocale::ShortFormat));
}

QString localizedShortDateTimePattern(const QLocale &locale)
{
    return withoutSeconds(locale.dateTimeFormat(QLocale::ShortFormat));
}

QString formatLocalizedTime(QTime time, const QLocale &locale)
{
    return locale.toString(time, localizedShortTimePattern(locale));
}

QString formatLocalizedTime(QTime time)
{
    return formatLocalizedTime(time, TimeContext::locale());
}

} // namespace tandro
