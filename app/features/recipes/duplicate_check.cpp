/*
 * Finds a recipe whose title resembles a given one. Both titles go through normalizeTitle and are
 * then compared as whole strings and as sets of words, so word order and repeated words do not
 * matter.
 */
#include "features/recipes/duplicate_check.h"

#include <QRegularExpression>
#include <QSet>

namespace zestrel {

namespace {

// Unicode properties widen "\s" to every kind of space; letters stay spelled out so that
// accented ones such as "é" are removed.
const QRegularExpression& removedCharacters() {
    static const QRegularExpression pattern(QStringLiteral("[^A-Za-z0-9_äöüß\\s]"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& whitespaceRun() {
    static const QRegularExpression pattern(QStringLiteral("\\s+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QSet<QString> wordsOf(const QString& normalized) {
    QSet<QString> words;
    for (const QString& word : normalized.split(u' ', Qt::SkipEmptyParts))
        words.insert(word);
    return words;
}

bool overlapsEnough(const QSet<QString>& a, const QSet<QString>& b) {
    qsizetype shared = 0;
    for (const QString& word : a)
        shared += b.contains(word) ? 1 : 0;
    // Shared words are in both sets, so they are subtracted once. "schneller apfel kuchen" and
    // "apfel kuchen" share 2 of 3 words: 10 >= 9, similar. With 2 of 4 it is 10 >= 12, not
    // similar.
    const qsizetype all = a.size() + b.size() - shared;
    // shared / all >= 0.6, kept in integers.
    return 5 * shared >= 3 * all;
}

} // namespace

QString normalizeTitle(const QString& title) {
    QString text = title.toLower().trimmed();
    text.remove(removedCharacters());
    // Must follow the removal, which can leave gaps: "Mac & Cheese" becomes "mac  cheese" and only
    // here "mac cheese".
    text.replace(whitespaceRun(), QStringLiteral(" "));
    return text;
}

std::optional<Recipe> findSimilarRecipe(const QString& title, const QList<Recipe>& recipes) {
    const QString wanted = normalizeTitle(title);
    const QSet<QString> wantedWords = wordsOf(wanted);
    // Without this check, a title made only of symbols would equal any other title that normalises
    // to nothing.
    if (wantedWords.isEmpty())
        return std::nullopt;
    for (const Recipe& recipe : recipes) {
        const QString existing = normalizeTitle(recipe.title());
        if (existing == wanted)
            return recipe;
        const QSet<QString> existingWords = wordsOf(existing);
        if (!existingWords.isEmpty() && overlapsEnough(wantedWords, existingWords))
            return recipe;
    }
    return std::nullopt;
}

} // namespace zestrel
