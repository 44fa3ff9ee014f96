/*
 * Checks the parsers for the query parameters and the Prefer header of the REST interface, without
 * a database or a server. Each test is a pair: a _data() function lists input texts with the
 * expected result, and the function of the same name parses one row and compares. Refused input is
 * marked in the table by a value that no accepted row uses, such as an empty text, an empty list
 * or -1, and must end in a RestError. Parsed structures are flattened to text or plain integers
 * first, so that a table cell can hold them.
 */
#include "rest/query_syntax.h"
#include "rest/rest_error.h"

#include <QTest>

using namespace zestrel::backend;

namespace {

// A compact text form of a parsed select list, to compare whole trees in one table cell.
QString show(const QList<SelectField>& fields) {
    // Fields are joined with "|" where the input has commas. A comma inside a quoted name
    // therefore stays distinguishable from a separator: "my, col" next to another field shows as
    // "my, col|...".
    QStringList parts;
    for (const auto& f : fields) {
        if (f.kind == SelectField::Kind::Star) {
            parts.append(QStringLiteral("*"));
            // A star has no alias, hint or children to show.
            continue;
        }
        QString text = f.alias.isEmpty() ? f.name : f.alias + u':' + f.name;
        if (!f.hint.isEmpty())
            text += u'!' + f.hint;
        // Only the inner join is shown. A left join leaves no trace, which is how the
        // "families!left(name)" row proves that it equals the default.
        if (f.inner)
            text += QStringLiteral("!inner");
        // Recurses into the embedded list. The parentheses are written even without children, so
        // "families()" is not mistaken for a column called "families".
        if (f.kind == SelectField::Kind::Embed)
            text += u'(' + show(f.children) + u')';
        parts.append(text);
    }
    return parts.join(u'|');
}

} // namespace

class TestRestQuerySyntax : public QObject {
    Q_OBJECT

private slots:
    void select_data() {
        QTest::addColumn<QString>("text");
        // An empty select text is itself an error, so no accepted row needs an empty value here.
        QTest::addColumn<QString>("parsed"); // empty: a parse error
        QTest::newRow("columns and embeds as the app sends them")
            << "id,title,families(name),profiles(display_name)"
            << "id|title|families(name)|profiles(display_name)";
        QTest::newRow("star") << "*"
                              << "*";
        QTest::newRow("embed of everything") << "*,families(*)"
                                             << "*|families(*)";
        QTest::newRow("aliases on columns and embeds")
            << "name:title,creator:profiles(who:display_name)"
            << "name:title|creator:profiles(who:display_name)";
        QTest::newRow("hint and inner join") << "profiles!created_by!inner(display_name)"
                                             << "profiles!created_by!inner(display_name)";
        QTest::newRow("left join is the default") << "families!left(name)"
                                                  << "families(name)";
        QTest::newRow("nested embeds") << "name,family_members(role,profiles(display_name))"
                                       << "name|family_members(role|profiles(display_name))";
        QTest::newRow("embed without columns") << "title,families()"
                                               << "title|families()";
        // The quotes are removed and what they enclosed is taken as part of the name. The colon
        // after the second quoted name still works as the alias separator.
        QTest::newRow("quoted names keep commas, spaces and parentheses")
            << "\"my, col\",\"x (y)\":title"
            << "my, col|x (y):title";
        QTest::newRow("spaces around tokens") << " id , families ( name ) "
                                              << "id|families(name)";
        QTest::newRow("letters beyond ASCII") << "größe"
                                              << "größe";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("trailing comma") << "id,"
                                        << "";
        QTest::newRow("unclosed embed") << "families(name"
                                        << "";
        QTest::newRow("stray parenthesis") << "id,(title"
                                           << "";
        // The rows from here to "statement separator" are syntax that is refused with an error,
        // not skipped; otherwise the caller would get an answer to a different question than the
        // one asked.
        QTest::newRow("cast") << "id::text"
                              << "";
        QTest::newRow("json path") << "data->a"
                                   << "";
        QTest::newRow("hint without embed") << "profiles!created_by"
                                            << "";
        QTest::newRow("spread") << "...families(name)"
                                << "";
        QTest::newRow("statement separator") << "id;drop table recipes"
                                             << "";
        // PostgreSQL cuts identifiers at 63 bytes, so a longer name could end up meaning another
        // column. 64 letters are the shortest that must be refused.
        QTest::newRow("name over 63 bytes") << QString(64, u'a') << "";
        QTest::newRow("two hints") << "profiles!a!b(x)"
                                   << "";
        // Builds `levels` embeds around one column: nested(2) is "a(a(b))". The same text is what
        // show() prints for it, so it serves as input and as expected value.
        const auto nested = [](int levels) {
            return QStringLiteral("a(").repeated(levels) + u'b' + QString(levels, u')');
        };
        // Sixteen levels are the deepest accepted; the next row is one beyond.
        QTest::newRow("embeds 16 deep") << nested(16) << nested(16);
        QTest::newRow("embeds 17 deep") << nested(17) << "";
        // Once recursed once per level, until the stack ran out.
        QTest::newRow("embeds 5,000 deep") << nested(5000) << "";
    }
    void select() {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        if (parsed.isEmpty()) {
            try {
                // The exception is caught by hand, not with QVERIFY_THROWS_EXCEPTION, because its
                // status, code and message are checked too.
                query_syntax::parseSelect(text);
                QFAIL("accepted");
            } catch (const RestError& e) {
                QCOMPARE(e.status(), 400);
                QCOMPARE(e.code(), QByteArray("PGRST100"));
                // The refused text is quoted only in part.
                QVERIFY(e.message().size() < 200);
            }
            return;
        }
        QCOMPARE(show(query_syntax::parseSelect(text)), parsed);
    }

    void filter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("op"); // -1: a parse error
        QTest::addColumn<bool>("negated");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("values");
        // Table cells hold plain integers, so the enum needs no registration as a meta type and -1
        // is free to mean an error.
        const auto op = [](FilterOp o) { return int(o); };
        // Commas and parentheses have no meaning after "eq."; only the list of the "in" operator
        // gives them one.
        QTest::newRow("value is the rest, taken literally")
            << "eq.Mum's apple pie, v2 (new)" << op(FilterOp::Eq) << false
            << "Mum's apple pie, v2 (new)" << QStringList{};
        // Only the first dot separates. Splitting at every dot would turn "eq.1.5" into the value
        // "1".
        QTest::newRow("dots after the operator stay")
            << "eq.1.5" << op(FilterOp::Eq) << false << "1.5" << QStringList{};
        QTest::newRow("empty value") << "eq." << op(FilterOp::Eq) << false << "" << QStringList{};
        // "not." comes off first and sets the flag, then the rest is read as a normal filter: "is"
        // with the value "null".
        QTest::newRow("negated") << "not.is.null" << op(FilterOp::Is) << true << "null"
                                 << QStringList{};
        // The keyword is stored in lower case, whatever the request used.
        QTest::newRow("is keywords in any case")
            << "is.TRUE" << op(FilterOp::Is) << false << "true" << QStringList{};
        // Each star becomes the SQL wildcard, so "*soup*" is stored as "%soup%".
        QTest::newRow("like stars become percent")
            << "like.*soup*" << op(FilterOp::Like) << false << "%soup%" << QStringList{};
        // The value keeps the raw text with its parentheses, while the items are split and
        // unquoted. The comma in "a,b" does not split, the escaped quotes become plain ones, and
        // the unquoted x y keeps its space: four items.
        QTest::newRow("in with quoted items")
            << "in.(1,\"a,b\",\"say \\\"hi\\\"\",x y)" << op(FilterOp::In) << false
            << "(1,\"a,b\",\"say \\\"hi\\\"\",x y)" << QStringList{"1", "a,b", "say \"hi\"", "x y"};
        // A trailing comma adds an empty string as a second item. This differs from "()", the next
        // row, which gives no items at all.
        QTest::newRow("in with an empty item")
            << "in.(a,)" << op(FilterOp::In) << false << "(a,)" << QStringList{"a", ""};
        QTest::newRow("in with nothing")
            << "in.()" << op(FilterOp::In) << false << "()" << QStringList{};
        QTest::newRow("unknown operator") << "eqq.1" << -1 << false << "" << QStringList{};
        QTest::newRow("no operator") << "Pancakes" << -1 << false << "" << QStringList{};
        QTest::newRow("is takes keywords only") << "is.maybe" << -1 << false << "" << QStringList{};
        QTest::newRow("in without parentheses") << "in.1,2" << -1 << false << "" << QStringList{};
        QTest::newRow("in with an open quote") << "in.(\"a)" << -1 << false << "" << QStringList{};
        // After a closing quote only a comma or the closing parenthesis may follow.
        QTest::newRow("in with text after a quote")
            << "in.(\"a\"b)" << -1 << false << "" << QStringList{};
    }
    void filter() {
        QFETCH(QString, text);
        QFETCH(int, op);
        QFETCH(bool, negated);
        QFETCH(QString, value);
        QFETCH(QStringList, values);
        // These rows check only that a RestError is thrown, not its code or text.
        if (op < 0) {
            QVERIFY_THROWS_EXCEPTION(RestError,
                                     query_syntax::parseFilter(QStringLiteral("c"), text));
            return;
        }
        // The column name is passed in separately and is the same in all rows; the text holds just
        // the operator and the value.
        const Filter f = query_syntax::parseFilter(QStringLiteral("c"), text);
        QCOMPARE(int(f.op), op);
        QCOMPARE(f.negated, negated);
        QCOMPARE(f.value, value);
        QCOMPARE(f.values, values);
    }

    void order_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed"); // column:asc|desc:nulls, or empty for an error
        // Nulls are shown as "first", "last" or "-" when the request did not say. The dash keeps
        // "not given" apart from an explicit choice.
        QTest::newRow("as the app sends it") << "created_at.desc.nullslast"
                                             << "created_at:desc:last";
        // Without a direction a key is ascending, also when only the position of nulls is given,
        // as in "c.nullsfirst".
        QTest::newRow("several keys") << "a.asc,b,c.nullsfirst"
                                      << "a:asc:-|b:asc:-|c:asc:first";
        QTest::newRow("unknown modifier") << "title.up"
                                          << "";
        QTest::newRow("direction twice") << "title.asc.desc"
                                         << "";
        // The two modifiers are each optional but their order is fixed: direction first, then
        // nulls.
        QTest::newRow("direction after nulls") << "title.nullslast.desc"
                                               << "";
        QTest::newRow("empty key") << "title,"
                                   << "";
        QTest::newRow("embedded column") << "families(name).asc"
                                         << "";
    }
    void order() {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        if (parsed.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(RestError, query_syntax::parseOrder(text));
            return;
        }
        QStringList shown;
        // The terms are shown in the order they were parsed, which matters because the first key
        // sorts first.
        for (const auto& t : query_syntax::parseOrder(text))
            shown.append(t.column + QLatin1String(t.descending ? ":desc" : ":asc") +
                         QLatin1String(t.nulls == OrderTerm::Nulls::First  ? ":first"
                                       : t.nulls == OrderTerm::Nulls::Last ? ":last"
                                                                           : ":-"));
        QCOMPARE(shown.join(u'|'), parsed);
    }

    void nameList_data() {
        QTest::addColumn<QString>("text");
        // An empty list can stand for an error because no valid input yields one: even the empty
        // text is refused.
        QTest::addColumn<QStringList>("names"); // empty: an error
        QTest::newRow("quoted as the client sends columns")
            << "\"recipe_id\",\"name\",\"qty\"" << QStringList{"recipe_id", "name", "qty"};
        QTest::newRow("plain with spaces")
            << "user_id, recipe_id" << QStringList{"user_id", "recipe_id"};
        QTest::newRow("quoted comma stays in the name") << "\"a,b\",c" << QStringList{"a,b", "c"};
        QTest::newRow("empty") << "" << QStringList{};
        // Unlike the "in" list above, an empty item is an error here, since a column name can't be
        // empty.
        QTest::newRow("empty item") << "a,,b" << QStringList{};
        QTest::newRow("open quote") << "\"a" << QStringList{};
        QTest::newRow("text after a quote") << "\"a\") x" << QStringList{};
    }
    void nameList() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        if (names.isEmpty()) {
            // The first argument is the parameter's name; the list to parse is the second.
            QVERIFY_THROWS_EXCEPTION(RestError,
                                     query_syntax::parseNameList(QStringLiteral("columns"), text));
            return;
        }
        QCOMPARE(query_syntax::parseNameList(QStringLiteral("columns"), text), names);
    }

    void preferences_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("returning");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<bool>("missingDefault");
        // The preferences that took effect, written out again in a normalised form.
        QTest::addColumn<QString>("applied");
        using P = Preferences;
        // Without the header nothing is assumed: both settings stay at their neutral values and
        // nothing is reported as applied.
        QTest::newRow("none") << QByteArray() << int(P::Return::Unspecified)
                              << int(P::Resolution::None) << false << "";
        QTest::newRow("one header, comma separated, as the client appends them")
            << QByteArray("resolution=merge-duplicates, return=representation")
            << int(P::Return::Representation) << int(P::Resolution::MergeDuplicates) << false
            << "resolution=merge-duplicates, return=representation";
        // Preferences that are not supported are passed over without an error. They are also left
        // out of the applied list, so a caller can see that "count=exact" had no effect.
        QTest::newRow("count and unknown ones are not honoured")
            << QByteArray("count=exact,tx=rollback,return=minimal,bogus") << int(P::Return::Minimal)
            << int(P::Resolution::None) << false << "return=minimal";
        // The space before the comma is dropped, and the applied text comes out with a uniform ",
        // " between entries.
        QTest::newRow("missing default and ignore")
            << QByteArray("missing=default ,resolution=ignore-duplicates")
            << int(P::Return::Unspecified) << int(P::Resolution::IgnoreDuplicates) << true
            << "missing=default, resolution=ignore-duplicates";
    }
    void preferences() {
        QFETCH(QByteArray, header);
        QFETCH(int, returning);
        QFETCH(int, resolution);
        QFETCH(bool, missingDefault);
        QFETCH(QString, applied);
        const Preferences p = query_syntax::parsePreferences(header);
        QCOMPARE(int(p.returning), returning);
        QCOMPARE(int(p.resolution), resolution);
        QCOMPARE(p.missingDefault, missingDefault);
        // Joined in list order, so the order in which the preferences are reported is checked too.
        QCOMPARE(p.applied.join(QStringLiteral(", ")), applied);
    }

    void limits_data() {
        QTest::addColumn<QString>("text");
        // -1 is free to mark errors because the parser accepts no negative numbers.
        QTest::addColumn<qint64>("value"); // -1: an error
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("twenty") << "20" << qint64(20);
        QTest::newRow("negative") << "-1" << qint64(-1);
        // Only digits count: a leading plus is refused, although common number parsers would read
        // it as 5.
        QTest::newRow("plus sign") << "+5" << qint64(-1);
        QTest::newRow("words") << "ten" << qint64(-1);
        // The whole text must be a number. Reading the leading "1" and dropping the rest would
        // hide a malformed request.
        QTest::newRow("trailing statement") << "1;delete from recipes" << qint64(-1);
    }
    void limits() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        // The "-1" row ends up here as well: its text is a negative number, and its expected
        // result is the error.
        if (value < 0) {
            QVERIFY_THROWS_EXCEPTION(RestError,
                                     query_syntax::parseNonNegative(QStringLiteral("limit"), text));
            return;
        }
        QCOMPARE(query_syntax::parseNonNegative(QStringLiteral("limit"), text), value);
    }
};

// Runs without a GUI application, so no display is needed. The generated .moc file is included
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRestQuerySyntax)
#include "test_rest_query_syntax.moc"
