/*
 * Parses an ISO date, or a date with a time, into a QDateTime, and returns nothing for malformed
 * text. A cursor moves over the text from left to right, and each step either consumes its piece
 * or ends the parse. Text without a zone gives local time; with "Z" or an offset the result is in
 * UTC.
 */
#include "data/models/iso_instant.h"

namespace zestrel {

namespace {

// Reading position in the text. A failed take or digits leaves it where it was, so the caller can
// try another character.
class Cursor {
public:
    explicit Cursor(std::string_view text)
        : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    bool take(char c) {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }

    // Exactly `count` ASCII digits.
    std::optional<int> digits(int count) {
        // The subtraction cannot wrap, because the position never passes the end.
        if (text_.size() - pos_ < std::size_t(count))
            return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = text_[pos_ + std::size_t(i)];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        pos_ += std::size_t(count);
        return value;
    }

    // One or more digits read as milliseconds; digits past the third are dropped.
    std::optional<int> fractionMillis() {
        int value = 0;
        int count = 0;
        while (peek() >= '0' && peek() <= '9') {
            if (count < 3)
                value = value * 10 + (peek() - '0');
            ++count;
            ++pos_;
        }
        if (count == 0)
            return std::nullopt;
        // Scales short fractions up to milliseconds: ".5" is read as 5 and becomes 500, while
        // ".123456" has already stopped at 123.
        for (int i = count; i < 3; ++i)
            value *= 10;
        return value;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Offset in seconds east of UTC, or nothing when the zone text is malformed.
std::optional<int> readOffset(Cursor& in) {
    // Kept before take moves past it, as the sign is needed again at the end.
    const char sign = in.peek();
    if (!in.take('+') && !in.take('-'))
        return std::nullopt;
    const auto hours = in.digits(2);
    if (!hours || *hours > 23)
        return std::nullopt;
    int minutes = 0;
    if (!in.atEnd()) {
        // The colon is optional and so are the minutes: "+02", "+0200" and "+02:00" all give 7200.
        in.take(':');
        const auto mm = in.digits(2);
        if (!mm || *mm > 59)
            return std::nullopt;
        minutes = *mm;
    }
    const int seconds = (*hours * 60 + minutes) * 60;
    return sign == '-' ? -seconds : seconds;
}

} // namespace

std::optional<QDateTime> parseIsoInstant(std::string_view text) {
    Cursor in(text);
    const auto year = in.digits(4);
    if (!year || !in.take('-'))
        return std::nullopt;
    const auto month = in.digits(2);
    if (!month || !in.take('-'))
        return std::nullopt;
    const auto day = in.digits(2);
    if (!day)
        return std::nullopt;
    // Catches days that the digit checks let through, such as 30 February.
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    if (in.atEnd())
        return QDateTime(date, QTime(0, 0), Qt::LocalTime);

    if (!in.take('T') && !in.take(' '))
        return std::nullopt;
    const auto hour = in.digits(2);
    if (!hour || !in.take(':'))
        return std::nullopt;
    const auto minute = in.digits(2);
    if (!minute)
        return std::nullopt;
    // Seconds may be left out, and a fraction is accepted only after them.
    int second = 0;
    int millis = 0;
    if (in.take(':')) {
        const auto ss = in.digits(2);
        if (!ss)
            return std::nullopt;
        second = *ss;
        if (in.take('.')) {
            const auto fraction = in.fractionMillis();
            if (!fraction)
                return std::nullopt;
            millis = *fraction;
        }
    }
    // Hour 24 and second 60 are refused here, as QTime holds neither.
    const QTime time(*hour, *minute, second, millis);
    if (!time.isValid())
        return std::nullopt;
    if (in.atEnd())
        return QDateTime(date, time, Qt::LocalTime);

    int offset = 0;
    if (!in.take('Z')) {
        const auto parsed = readOffset(in);
        if (!parsed)
            return std::nullopt;
        offset = *parsed;
    }
    // Anything left after the zone, even a space, makes the whole text invalid.
    if (!in.atEnd())
        return std::nullopt;
    QDateTime utc(date, time, Qt::UTC);
    // The offset is subtracted to get to UTC: 12:00 at "+02:00" becomes 10:00, and 12:00 at
    // "-05:30" becomes 17:30.
    return offset == 0 ? utc : utc.addSecs(-offset);
}

} // namespace zestrel
