// Parsing of PostgREST query strings and the Prefer header.
#include "service/RestQuery.h"

#include "service/JsonText.h"
#include "service/RestError.h"

#include <algorithm>
#include <array>

namespace tandro::service {
namespace {

// Turns a raw query string into a RestQuery and the Prefer header lines into Preferences.
// parseRestQuery cuts the string into pairs, decodes each half and picks a parser by name; a name
// that is not reserved becomes a column filter. Logic trees pass from parseTree through
// splitTopLevel to parseTreeItem, which goes back to parseTree for a nested tree and to
// parseCondition for a leaf. No state is kept between calls, and bad input leaves as a RestError,
// so a caller never gets a half-filled result.
QString decode(const QByteArray &part)
{
    return textFromUtf8(QByteArray::fromPercentEncoding(part));
}

// Splits at commas outside double quotes and parentheses.
QStringList splitTopLevel(QStringView text)
{
    QStringList parts;
    int depth = 0;
    bool quoted = false;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Quotes and backslashes are kept in the part, because unquote needs them later to
            // tell a quoted item from a bare one.
            current += c;
            // Copying the escaped character together with its backslash keeps \" from ending the
            // quoted stretch.
            if (c == u'\\' && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == u'"') {
                quoted = false;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (c == u',' && depth == 0) {
            parts.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    if (quoted || depth != 0) {
        throw rest::parse(QStringLiteral("\"failed to parse\" (unbalanced quotes or parentheses)"), text.toString());
    }
    // The last part is added even when empty, so empty text gives one empty string and "a,,b"
    // gives three parts; callers must deal with empty items.
    parts.append(current);
    return parts;
}

// A value in double quotes loses them, with \" and \\ read as the characters they escape.
QString unquote(const QString &text)
{
    // The size test matters for a single quote character, which both starts and ends with a quote.
    if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"')) {
        return text;
    }
    QString result;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        // The bound leaves the closing quote out of reach: in "a\" the backslash is the last inner
        // character, so it is kept as it stands.
        if (text[i] == u'\\' && i + 2 < text.size()) {
            result += text[++i];
        } else {
            result += text[i];
        }
    }
    return result;
}

// parseCondition refuses whatever is not listed here, so a Condition it returns has one of these
// ten as its op. "not" is missing because it is a prefix, stripped before the lookup.
constexpr std::array<QLatin1StringView, 10> Operators{
    QLatin1StringView("eq"), QLatin1StringView("neq"), QLatin1StringView("gt"),   QLatin1StringView("gte"),
    QLatin1StringView("lt"), QLatin1StringView("lte"), QLatin1StringView("like"), QLatin1StringView("ilike"),
    QLatin1StringView("is"), QLatin1StringView("in")};

// "op.value" or "not.op.value" for `column`; `inTree` values may be quoted.
Condition parseCondition(const QString &column, const QString &expression, bool inTree)
{
    Condition condition;
    condition.column = column;
    QString rest = expression;
    // Only one "not." is taken off: "not.not.eq.5" leaves "not" as the operator, which is refused.
    if (rest.startsWith(QStringLiteral("not."))) {
        condition.negated = true;
        rest = rest.mid(4);
    }
    // Only the first dot separates, so "eq.1.5" gives the operator eq and the value 1.5.
    const qsizetype dot = rest.indexOf(u'.');
    if (dot < 0) {
        throw rest::parse(QStringLiteral("\"failed to parse filter (%1)\"").arg(expression),
                          QStringLiteral("A filter is an operator, a dot and a value, like eq.5."));
    }
    condition.op = rest.left(dot);
    if (std::find(Operators.begin(), Operators.end(), condition.op) == Operators.end()) {
        throw rest::parse(QStringLiteral("\"failed to parse filter (%1)\"").arg(expression),
                          QStringLiteral("Unknown operator \"%1\".").arg(condition.op));
    }
    QString value = rest.mid(dot + 1);
    if (condition.op == u"in") {
        if (!value.startsWith(u'(') || !value.endsWith(u')')) {
            throw rest::parse(QStringLiteral("\"failed to parse filter (%1)\"").arg(expression),
                              QStringLiteral("An in filter lists its values in parentheses."));
        }
        const QString inner = value.mid(1, value.size() - 2);
        // Without this test "in.()" would yield a list of one empty string, since splitTopLevel
        // returns a part even for empty text; with it the list is empty.
        if (!inner.isEmpty()) {
            for (const QString &item : splitTopLevel(inner)) {
                condition.list.append(unquote(item));
            }
        }
        // Exactly MaxInValues entries still pass. The message names the column instead of the
        // expression, so the long list is not echoed.
        if (condition.list.size() > MaxInValues) {
            throw rest::parse(QStringLiteral("\"failed to parse filter (%1)\"").arg(column),
                              QStringLiteral("An in filter holds at most %1 values.").arg(MaxInValues));
        }
    } else {
        // In a tree, quotes protect commas and parentheses and are removed here. In a plain
        // parameter they belong to the value, so eq."a" compares with the quotes included.
        condition.value = inTree ? unquote(value) : value;
    }
    return condition;
}

// Declared ahead because parseTree and parseTreeItem call each other.
FilterNode parseTree(const QString &key, const QString &value);

// One element of a logic tree: a nested tree or "column.op.value".
FilterNode parseTreeItem(const QString &item)
{
    // The prefixes include the parenthesis, so a column whose name merely begins with "or", as in
    // "order.eq.1", is still read as a condition.
    for (const char *prefix : {"and(", "or(", "not.and(", "not.or("}) {
        const QString p = QString::fromLatin1(prefix);
        if (item.startsWith(p)) {
            const qsizetype open = item.indexOf(u'(');
            // "not.or(a.eq.1,b.eq.2)" is passed on as the key "not.or" and the value
            // "(a.eq.1,b.eq.2)", the same form a top-level parameter has.
            return parseTree(item.left(open), item.mid(open));
        }
    }
    const qsizetype dot = item.indexOf(u'.');
    // Zero is refused too, as a leading dot means the column name is empty.
    if (dot <= 0) {
        throw rest::parse(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(item));
    }
    FilterNode node;
    node.kind = FilterNode::Kind::condition;
    node.condition = parseCondition(item.left(dot), item.mid(dot + 1), true);
    return node;
}

FilterNode parseTree(const QString &key, const QString &value)
{
    FilterNode node;
    QString operatorName = key;
    if (operatorName.startsWith(QStringLiteral("not."))) {
        node.negated = true;
        operatorName = operatorName.mid(4);
    }
    // Anything but "or" counts as "and"; the callers pass only these two names, with or without
    // "not.".
    node.kind = operatorName == u"or" ? FilterNode::Kind::any : FilterNode::Kind::all;
    // The length test turns away "()", so a parsed tree has at least one child.
    if (!value.startsWith(u'(') || !value.endsWith(u')') || value.size() < 3) {
        throw rest::parse(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(value),
                          QStringLiteral("A logic tree lists its conditions in parentheses."));
    }
    // The outer parentheses must go first, or each comma would sit at depth 1 and nothing would be
    // split. "(a.eq.1,or(b.eq.2,c.eq.3))" gives two items, the second a nested tree.
    for (const QString &item : splitTopLevel(QStringView(value).mid(1, value.size() - 2))) {
        node.children.push_back(parseTreeItem(item));
    }
    return node;
}

// Lets a select list be written with spaces: "id, title" becomes "id,title", while a space inside
// a quoted name stays. The quotes remain for splitTopLevel and unquote.
QString withoutWhitespaceOutsideQuotes(const QString &text)
{
    QString result;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
        }
        if (!quoted && c.isSpace()) {
            continue;
        }
        result += c;
    }
    return result;
}

// Peels the alias off the front, then the cast and the JSON path off the end; what is left is the
// column. "n:data->a->>b::text" gives alias n, cast text, path a and b with lastAsText set, and
// column data.
SelectItem parseSelectItem(const QString &text)
{
    if (text.contains(u'(')) {
        throw RestError(400, QStringLiteral("PGRST200"),
                        QStringLiteral("Could not find a relationship for '%1' in the schema cache").arg(text),
                        QStringLiteral("This service has no embedded resources."));
    }
    SelectItem item;
    QString rest = text;
    // "alias:column", but not the "::" of a cast.
    const qsizetype colon = rest.indexOf(u':');
    // In "id::text" the first colon is followed by another, so there is no alias; in "a:id::text"
    // the first one stands alone and a is the alias.
    if (colon > 0 && (colon + 1 >= rest.size() || rest[colon + 1] != u':')) {
        item.alias = unquote(rest.left(colon));
        rest = rest.mid(colon + 1);
    }
    const qsizetype cast = rest.indexOf(QStringLiteral("::"));
    if (cast >= 0) {
        item.cast = rest.mid(cast + 2);
        rest = rest.left(cast);
        // A bare "id::" is refused here as well, so the cast of a returned item is either empty or
        // "text".
        if (item.cast != u"text") {
            throw rest::parse(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text),
                              QStringLiteral("Only ::text casts are supported."));
        }
    }
    const qsizetype arrow = rest.indexOf(QStringLiteral("->"));
    if (arrow >= 0) {
        QString path = rest.mid(arrow);
        rest = rest.left(arrow);
        while (!path.isEmpty()) {
            bool asText = false;
            // The longer arrow is tested first, because "->>" also starts with "->".
            if (path.startsWith(QStringLiteral("->>"))) {
                asText = true;
                path = path.mid(3);
            } else if (path.startsWith(QStringLiteral("->"))) {
                path = path.mid(2);
            } else {
                throw rest::parse(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text));
            }
            qsizetype next = path.indexOf(QStringLiteral("->"));
            if (next < 0) {
                next = path.size();
            }
            item.jsonPath.append(unquote(path.left(next)));
            // Overwritten at each step, so after the loop it describes the last arrow only.
            item.lastAsText = asText;
            path = path.mid(next);
        }
    }
    item.column = unquote(rest);
    if (item.column.isEmpty()) {
        throw rest::parse(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text));
    }
    return item;
}

std::vector<OrderItem> parseOrder(const QString &value)
{
    std::vector<OrderItem> items;
    for (const QString &part : value.split(u',', Qt::SkipEmptyParts)) {
        const QStringList pieces = part.split(u'.');
        OrderItem item;
        item.column = unquote(pieces.front());
        // Modifiers may come in any order and a later one overrides an earlier one.
        // "due.desc.nullslast,id" sorts due descending with nullsFirst false, then id ascending
        // with nullsFirst unset.
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            const QString &modifier = pieces[i];
            if (modifier == u"asc") {
                item.descending = false;
            } else if (modifier == u"desc") {
                item.descending = true;
            } else if (modifier == u"nullsfirst") {
                item.nullsFirst = true;
            } else if (modifier == u"nullslast") {
                item.nullsFirst = false;
            } else {
                throw rest::parse(QStringLiteral("\"failed to parse order (%1)\"").arg(part),
                                  QStringLiteral("An order is column.asc or column.desc, then nullsfirst or "
                                                 "nullslast."));
            }
        }
        items.push_back(item);
    }
    return items;
}

qint64 parseCount(const QString &name, const QString &value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    // The ok flag is needed because toLongLong returns 0 on failure, which would pass as a valid
    // count. Empty text and numbers beyond 64 bits are refused this way.
    if (!ok || number < 0) {
        throw rest::parse(QStringLiteral("\"failed to parse %1 parameter (%2)\"").arg(name, value),
                          QStringLiteral("%1 is a whole number, 0 or more.").arg(name));
    }
    return number;
}

QStringList parseNameList(const QString &value)
{
    QStringList names;
    for (const QString &part : splitTopLevel(value)) {
        // Trimming comes before unquoting, so spaces inside a quoted name survive.
        const QString name = unquote(part.trimmed());
        if (!name.isEmpty()) {
            names.append(name);
        }
    }
    return names;
}

} // namespace

RestQuery parseRestQuery(const QByteArray &rawQuery)
{
    RestQuery query;
    // The root joins the filters with "and"; without any filter it has no children and isEmpty()
    // is true.
    query.where.kind = FilterNode::Kind::all;
    for (const QByteArray &pair : rawQuery.split('&')) {
        if (pair.isEmpty()) {
            continue;
        }
        const qsizetype equals = pair.indexOf('=');
        // Decoding follows the cuts at & and =, so an encoded %26 or %3D stays inside its name or
        // value. Percent decoding leaves a plus sign alone; a space has to arrive as %20.
        const QString key = decode(equals < 0 ? pair : pair.left(equals));
        const QString value = equals < 0 ? QString() : decode(pair.mid(equals + 1));
        // Reserved names win over columns. A column called limit can still be filtered inside a
        // tree, as in and=(limit.eq.5).
        if (key == u"select") {
            for (const QString &item : splitTopLevel(withoutWhitespaceOutsideQuotes(value))) {
                if (item.isEmpty()) {
                    continue;
                }
                // Repeated select parameters add up, whereas a repeated order, limit, offset,
                // on_conflict or columns replaces the earlier value.
                query.select.push_back(parseSelectItem(item));
            }
        } else if (key == u"order") {
            query.order = parseOrder(value);
        } else if (key == u"limit") {
            query.limit = parseCount(key, value);
        } else if (key == u"offset") {
            query.offset = parseCount(key, value);
        } else if (key == u"on_conflict") {
            query.onConflict = parseNameList(value);
        } else if (key == u"columns") {
            // Even an empty value sets the optional, so "columns=" differs from leaving the
            // parameter out.
            query.columns = parseNameList(value);
        } else if (key == u"or" || key == u"and" || key == u"not.or" || key == u"not.and") {
            query.where.children.push_back(parseTree(key, value));
        } else if (key == u"apikey") {
            // The gateway's key may ride in the query string; it is no filter.
        } else {
            if (key.isEmpty()) {
                throw rest::parse(QStringLiteral("\"failed to parse filter\""),
                                  QStringLiteral("A query parameter has no name."));
            }
            FilterNode node;
            node.kind = FilterNode::Kind::condition;
            node.condition = parseCondition(key, value, false);
            // Each parameter adds its own node, so "due=gte.1&due=lt.9" keeps both bounds and
            // describes a range.
            query.where.children.push_back(node);
        }
    }
    return query;
}

Preferences parsePreferences(const QList<QByteArray> &headerValues)
{
    Preferences preferences;
    QStringList unknown;
    for (const QByteArray &line : headerValues) {
        for (const QByteArray &raw : line.split(',')) {
            const QString item = QString::fromUtf8(raw).trimmed();
            if (item.isEmpty()) {
                continue;
            }
            bool known = true;
            if (item == u"return=representation") {
                preferences.returning = Preferences::Return::representation;
            } else if (item == u"return=minimal") {
                preferences.returning = Preferences::Return::minimal;
            } else if (item == u"return=headers-only") {
                preferences.returning = Preferences::Return::headersOnly;
            } else if (item == u"count=exact" || item == u"count=planned" || item == u"count=estimated") {
                // All three count modes set the same flag, so a planned or estimated count is
                // asked for as an exact one.
                preferences.countExact = true;
            } else if (item == u"resolution=merge-duplicates") {
                preferences.resolution = Preferences::Resolution::mergeDuplicates;
            } else if (item == u"resolution=ignore-duplicates") {
                preferences.resolution = Preferences::Resolution::ignoreDuplicates;
            } else if (item == u"missing=default") {
                preferences.missingDefault = true;
            } else if (item == u"missing=null") {
                preferences.missingDefault = false;
            } else if (item == u"handling=strict") {
                preferences.strict = true;
            } else if (item == u"handling=lenient" || item.startsWith(QStringLiteral("tx=")) ||
                       item.startsWith(QStringLiteral("timezone="))) {
                known = true;
                // The continue also skips the applied list, so these preferences are not reported
                // as applied.
                continue; // understood, nothing to do (answers are always in UTC, transactions always commit)
            } else {
                known = false;
                unknown.append(item);
            }
            // Stored in the client's own spelling, once per distinct item even if it is repeated.
            if (known && !preferences.applied.contains(item)) {
                preferences.applied.append(item);
            }
        }
    }
    // Checked only after all lines are read, since handling=strict may follow the unknown item.
    // Without it, unknown items are dropped silently.
    if (preferences.strict && !unknown.isEmpty()) {
        throw RestError(400, QStringLiteral("PGRST122"),
                        QStringLiteral("Invalid preferences given with handling=strict"),
                        QStringLiteral("Invalid preferences: %1").arg(unknown.join(QStringLiteral(", "))));
    }
    return preferences;
}

} // namespace tandro::service
