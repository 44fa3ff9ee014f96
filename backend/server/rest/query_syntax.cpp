/*
 * Parses the query parameters and the preference header of REST requests into plain structures.
 * The select list can nest, so SelectParser reads it by recursive descent; filters, orderings,
 * name lists and numbers are each read by a function of their own that shares no state with the
 * others. Malformed parameters end in a RestError with status 400 that quotes the shortened input,
 * whereas unknown preferences are skipped. The parsers check syntax and name length only, not
 * whether a column or table exists.
 */
#include "rest/query_syntax.h"

#include "rest/rest_error.h"

namespace zestrel::backend::query_syntax {

// Keeps error messages short however long the input is: 64 characters pass unchanged, 65 become
// the first 64 and an ellipsis.
QString echoed(const QString& text) {
    constexpr qsizetype shown = 64;
    return text.size() <= shown ? text : text.left(shown) + QStringLiteral("…");
}

namespace {

// PostgreSQL cuts longer names silently, which would change the keys of the answer.
constexpr qsizetype maxIdentifierBytes = 63;
// Embeds nest far less in any real request; the parser recurses once per level.
constexpr int maxEmbedDepth = 16;

// Both values go into one arg() call, which replaces the markers in a single pass. With chained
// calls, a "%2" in the client's text could be taken for a marker.
[[noreturn]] void fail(const QString& what, const QString& text, const QString& details) {
    throw RestError(400, "PGRST100",
                    QStringLiteral("failed to parse %1 (%2)").arg(what, echoed(text)), details);
}

// Recursive descent over one cursor, pos_. A list is fields separated by commas; a field is a star
// or a name with an optional alias before it, hints after "!" and a nested list in parentheses.
// Each method leaves pos_ at the first character it did not use, which the calling method then
// checks.
class SelectParser {
public:
    explicit SelectParser(const QString& text)
        : text_(text) {}

    QList<SelectField> parse() {
        QList<SelectField> fields = list();
        // list() stops at whatever is not a comma, so leftovers show up only here: "a b" and "a)"
        // both fail at this check.
        skipSpace();
        if (pos_ < text_.size())
            unexpected(QStringLiteral("\",\" or the end"));
        return fields;
    }

private:
    QList<SelectField> list() {
        QList<SelectField> fields;
        fields.append(field());
        skipSpace();
        while (peek() == u',') {
            ++pos_;
            fields.append(field());
            skipSpace();
        }
        return fields;
    }

    // For "author:users!inner(id,name)" the first name read is "author"; the colon turns it into
    // the alias and "users" becomes the name. "inner" sets the flag, and the parentheses make it
    // an embed with two children.
    SelectField field() {
        skipSpace();
        SelectField f;
        // A star stands alone and takes no alias: in "x:*" the second call of name() fails on the
        // star.
        if (peek() == u'*') {
            ++pos_;
            f.kind = SelectField::Kind::Star;
            return f;
        }
        if (text_.mid(pos_, 3) == u"...")
            fail(QStringLiteral("spread embeds are not supported"));
        f.name = name();
        skipSpace();
        // A double colon is a cast, so it must not be taken for an alias; "a::text" is left for
        // the check below, which names the real reason.
        if (peek() == u':' && peekAt(1) != u':') {
            ++pos_;
            skipSpace();
            f.alias = f.name;
            f.name = name();
            skipSpace();
        }
        if (peek() == u':' || (peek() == u'-' && peekAt(1) == u'>'))
            fail(QStringLiteral("casts and JSON paths are not supported"));
        // "left" is accepted and changes nothing, "inner" sets a flag, and any other word is the
        // hint, of which there may be one. Since these make sense only on an embed, `hinted` makes
        // a missing "(" an error: "users!inner" alone is refused.
        bool hinted = false;
        while (peek() == u'!') {
            ++pos_;
            const QString word = name();
            if (word == u"inner")
                f.inner = true;
            else if (word != u"left" && f.hint.isEmpty())
                f.hint = word;
            else if (word != u"left")
                fail(QStringLiteral("more than one hint for \"%1\"").arg(f.name));
            hinted = true;
            skipSpace();
        }
        if (peek() == u'(') {
            ++pos_;
            f.kind = SelectField::Kind::Embed;
            // Tested before recursing, so the stack stays bounded: the 17th open level fails. The
            // count drops again after the children, so embeds side by side do not add up.
            if (++depth_ > maxEmbedDepth)
                fail(QStringLiteral("embedded resources nest deeper than %1 levels")
                         .arg(maxEmbedDepth));
            skipSpace();
            // Empty parentheses are allowed and give an embed without children; list() itself
            // demands at least one field.
            if (peek() != u')')
                f.children = list();
            --depth_;
            skipSpace();
            if (peek() != u')')
                unexpected(QStringLiteral("\")\""));
            ++pos_;
        } else if (hinted) {
            unexpected(QStringLiteral("\"(\""));
        }
        return f;
    }

    // A quoted name runs to the next double quote and has no escapes, so it can hold commas or
    // parentheses but no double quote. Without quotes a hyphen is part of the name unless ">"
    // follows: "my-col" is read whole, "data->x" stops after "data".
    QString name() {
        QString result;
        if (peek() == u'"') {
            ++pos_;
            while (pos_ < text_.size() && text_[pos_] != u'"')
                result += text_[pos_++];
            if (pos_ >= text_.size())
                fail(QStringLiteral("unterminated quoted name"));
            ++pos_;
        } else {
            while (pos_ < text_.size() && isNameChar(text_[pos_]) &&
                   !(text_[pos_] == u'-' && peekAt(1) == u'>'))
                result += text_[pos_++];
        }
        if (result.isEmpty())
            unexpected(QStringLiteral("a name"));
        // The limit counts UTF-8 bytes, as PostgreSQL does: 32 two-byte letters make 64 bytes and
        // are refused. A null character cannot be part of an identifier.
        if (result.contains(QChar(0)) || result.toUtf8().size() > maxIdentifierBytes)
            fail(QStringLiteral("name \"%1\" is not allowed").arg(echoed(result)));
        return result;
    }

    static bool isNameChar(QChar c) {
        return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'-';
    }

    void skipSpace() {
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
    }
    QChar peek() const { return peekAt(0); }
    // Past the end this returns a null character, which equals none of the punctuation tested for,
    // so callers can look ahead without checking bounds.
    QChar peekAt(qsizetype offset) const {
        return pos_ + offset < text_.size() ? text_[pos_ + offset] : QChar();
    }

    [[noreturn]] void unexpected(const QString& expected) const {
        const QString found = pos_ < text_.size() ? QStringLiteral("\"%1\"").arg(text_[pos_])
                                                  : QStringLiteral("end of input");
        fail(QStringLiteral("unexpected %1 at position %2, expecting %3")
                 .arg(found)
                 .arg(pos_ + 1)
                 .arg(expected));
    }
    // Hides the free function of the same name inside the class, hence the qualified call.
    [[noreturn]] void fail(const QString& details) const {
        query_syntax::fail(QStringLiteral("select parameter"), text_, details);
    }

    // A reference, not a copy: the text must outlive the parser.
    const QString& text_;
    qsizetype pos_ = 0;
    int depth_ = 0;
};

// Items of in.(…): separated by commas; an item in double quotes may hold , ( ) and uses
// backslash escapes for " and \.
QStringList parseList(const QString& filterText, const QString& body) {
    QStringList items;
    // An empty body is an empty list, but empty items inside a body count: "a," gives "a" and "",
    // and "," gives two empty items.
    if (body.isEmpty())
        return items;
    qsizetype pos = 0;
    while (true) {
        QString item;
        // Quotes count only at the very start of an item; anywhere else they are ordinary
        // characters of an unquoted item.
        if (pos < body.size() && body[pos] == u'"') {
            ++pos;
            bool closed = false;
            while (pos < body.size()) {
                const QChar c = body[pos++];
                // The character after a backslash is taken literally, so \" does not end the item.
                // A backslash at the very end has nothing to escape, and the item then fails as
                // unterminated.
                if (c == u'\\' && pos < body.size()) {
                    item += body[pos++];
                } else if (c == u'"') {
                    closed = true;
                    break;
                } else {
                    item += c;
                }
            }
            if (!closed)
                fail(QStringLiteral("filter"), filterText,
                     QStringLiteral("unterminated quoted list item"));
            if (pos < body.size() && body[pos] != u',')
                fail(QStringLiteral("filter"), filterText,
                     QStringLiteral("unexpected text after a quoted list item"));
        } else {
            while (pos < body.size() && body[pos] != u',')
                item += body[pos++];
        }
        items.append(item);
        if (pos >= body.size())
            break;
        // A comma at the very end leaves pos at body.size(); the loop still runs once more and
        // adds the empty last item.
        ++pos; // the comma
    }
    return items;
}

struct OperatorName {
    const char16_t* name;
    FilterOp op;
};
constexpr OperatorName operators[] = {
    {u"eq", FilterOp::Eq},         {u"neq", FilterOp::Neq},     {u"gt", FilterOp::Gt},
    {u"gte", FilterOp::Gte},       {u"lt", FilterOp::Lt},       {u"lte", FilterOp::Lte},
    {u"like", FilterOp::Like},     {u"ilike", FilterOp::Ilike}, {u"match", FilterOp::Match},
    {u"imatch", FilterOp::Imatch}, {u"is", FilterOp::Is},       {u"in", FilterOp::In},
    {u"cs", FilterOp::Cs},         {u"cd", FilterOp::Cd},       {u"ov", FilterOp::Ov},
};

} // namespace

// Empty text is an error, since the grammar asks for at least one field.
QList<SelectField> parseSelect(const QString& text) {
    return SelectParser(text).parse();
}

// "not.eq.5" gives a negated Eq with the value "5". One "not." is taken off; a second one would be
// read as an operator name and refused.
Filter parseFilter(const QString& column, const QString& text) {
    Filter filter;
    filter.column = column;
    QString rest = text;
    if (rest.startsWith(u"not.")) {
        filter.negated = true;
        rest = rest.mid(4);
    }
    // Only the first dot separates, so "eq.1.5" keeps the value "1.5".
    const qsizetype dot = rest.indexOf(u'.');
    if (dot < 0)
        fail(QStringLiteral("filter"), text, QStringLiteral("expected \"operator.value\""));
    const QString opName = rest.left(dot);
    const auto known = std::find_if(std::begin(operators), std::end(operators),
                                    [&](const OperatorName& o) { return opName == o.name; });
    if (known == std::end(operators))
        fail(QStringLiteral("filter"), text,
             QStringLiteral("unknown operator \"%1\"").arg(echoed(opName)));
    filter.op = known->op;
    filter.value = rest.mid(dot + 1);

    if (filter.op == FilterOp::Is) {
        const QString keyword = filter.value.toLower();
        if (keyword != u"null" && keyword != u"true" && keyword != u"false" &&
            keyword != u"unknown")
            fail(QStringLiteral("filter"), text,
                 QStringLiteral("is takes null, true, false or unknown"));
        // Stored in lower case, so the value is exactly one of the four keywords from here on.
        filter.value = keyword;
    } else if (filter.op == FilterOp::In) {
        if (!filter.value.startsWith(u'(') || !filter.value.endsWith(u')') ||
            filter.value.size() < 2)
            fail(QStringLiteral("filter"), text, QStringLiteral("in takes a list: in.(a,b)"));
        // The items go to `values` without the outer parentheses, while `value` keeps the raw
        // text, as in "(a,b)".
        filter.values = parseList(text, filter.value.mid(1, filter.value.size() - 2));
    } else if (filter.op == FilterOp::Like || filter.op == FilterOp::Ilike) {
        // The star serves as the wildcard in place of SQL's "%": "jo*" becomes "jo%". Each star is
        // replaced, so a pattern cannot look for a literal one. The regular expression operators
        // are left alone, because a star has its own meaning there.
        filter.value.replace(u'*', u'%');
    }
    return filter;
}

QList<OrderTerm> parseOrder(const QString& text) {
    QList<OrderTerm> terms;
    // Commas and dots split before quotes are looked at, so a quoted column can hold neither:
    // "a.b" in quotes leaves a piece with a single quote, which is refused below. Empty text still
    // yields one empty piece and fails the same way.
    for (const QString& raw : text.split(u',')) {
        const QString part = raw.trimmed();
        QStringList pieces = part.split(u'.');
        OrderTerm term;
        term.column = pieces.takeFirst();
        if (term.column.startsWith(u'"') && term.column.endsWith(u'"') && term.column.size() >= 2)
            term.column = term.column.mid(1, term.column.size() - 2);
        if (term.column.isEmpty() || term.column.contains(u'(') || term.column.contains(u'"'))
            fail(QStringLiteral("order"), text,
                 QStringLiteral("expected a column name in \"%1\"").arg(echoed(part)));
        if (term.column.toUtf8().size() > maxIdentifierBytes || term.column.contains(QChar(0)))
            fail(QStringLiteral("order"), text, QStringLiteral("column name not allowed"));
        bool directionSeen = false;
        bool nullsSeen = false;
        for (const QString& modifier : pieces) {
            // Each kind of modifier may appear once, the direction first: "name.desc.nullslast" is
            // accepted, "name.nullslast.desc" is not.
            if (!directionSeen && !nullsSeen && (modifier == u"asc" || modifier == u"desc")) {
                term.descending = modifier == u"desc";
                directionSeen = true;
            } else if (!nullsSeen && (modifier == u"nullsfirst" || modifier == u"nullslast")) {
                term.nulls =
                    modifier == u"nullsfirst" ? OrderTerm::Nulls::First : OrderTerm::Nulls::Last;
                nullsSeen = true;
            } else {
                fail(QStringLiteral("order"), text,
                     QStringLiteral("unexpected \"%1\" in \"%2\"")
                         .arg(echoed(modifier), echoed(part)));
            }
        }
        terms.append(term);
    }
    return terms;
}

QStringList parseNameList(const QString& parameter, const QString& text) {
    QStringList names;
    qsizetype pos = 0;
    // The bound includes text.size() so that a trailing comma is noticed. With "a," pos reaches 2,
    // the size, and the extra round finds an empty name and fails; with "a" pos goes to 2, past
    // the size of 1, and the loop ends. Empty text fails in the first round.
    while (pos <= text.size()) {
        while (pos < text.size() && text[pos].isSpace())
            ++pos;
        QString name;
        if (pos < text.size() && text[pos] == u'"') {
            // A quoted name ends at the next double quote, with no escapes, and is not trimmed
            // inside; commas in it do not split.
            const qsizetype close = text.indexOf(u'"', pos + 1);
            if (close < 0)
                fail(parameter + QStringLiteral(" parameter"), text,
                     QStringLiteral("unterminated quoted name"));
            name = text.mid(pos + 1, close - pos - 1);
            pos = close + 1;
            while (pos < text.size() && text[pos].isSpace())
                ++pos;
            if (pos < text.size() && text[pos] != u',')
                fail(parameter + QStringLiteral(" parameter"), text,
                     QStringLiteral("unexpected text after a quoted name"));
        } else {
            const qsizetype comma = text.indexOf(u',', pos);
            const qsizetype end = comma < 0 ? text.size() : comma;
            name = text.mid(pos, end - pos).trimmed();
            pos = end;
        }
        if (name.isEmpty() || name.toUtf8().size() > maxIdentifierBytes || name.contains(QChar(0)))
            fail(parameter + QStringLiteral(" parameter"), text,
                 QStringLiteral("expected a column name"));
        names.append(name);
        ++pos; // past the comma (or the end)
    }
    return names;
}

qint64 parseNonNegative(const QString& parameter, const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Empty text and values above 9223372036854775807 clear `ok`. A leading plus would convert, so
    // it is refused separately.
    if (!ok || value < 0 || text.startsWith(u'+'))
        fail(parameter + QStringLiteral(" parameter"), text,
             QStringLiteral("expected a non-negative integer"));
    return value;
}

Preferences parsePreferences(const QByteArray& header) {
    Preferences prefs;
    // Preferences apply in order and a later one overrides: "return=minimal,
    // return=representation" ends as Representation, though both are listed in `applied`. The
    // comparison is exact, so different case or spaces around "=" make a preference unknown.
    for (const QByteArray& raw : header.split(',')) {
        const QByteArray pref = raw.trimmed();
        if (pref == "return=minimal" || pref == "return=headers-only") {
            prefs.returning = Preferences::Return::Minimal;
        } else if (pref == "return=representation") {
            prefs.returning = Preferences::Return::Representation;
        } else if (pref == "resolution=merge-duplicates") {
            prefs.resolution = Preferences::Resolution::MergeDuplicates;
        } else if (pref == "resolution=ignore-duplicates") {
            prefs.resolution = Preferences::Resolution::IgnoreDuplicates;
        } else if (pref == "missing=default") {
            prefs.missingDefault = true;
        } else if (pref == "params=single-object") {
            prefs.singleObject = true;
        } else {
            continue; // count=…, tx=…, handling=… and unknown ones are not honoured
        }
        prefs.applied.append(QString::fromLatin1(pref));
    }
    return prefs;
}

} // namespace zestrel::backend::query_syntax
