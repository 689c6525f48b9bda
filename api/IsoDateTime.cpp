/*
 * Reads ISO 8601 date-times by hand. A Reader cursor consumes fixed-width digit groups and single
 * separator characters. ParseIsoDateTime walks through the date, the optional time, the fraction
 * and the zone in that order, and calls Unreadable on the first mismatch or any leftover
 * character. The result is built as UTC midnight of the date plus milliseconds, which lets hour 24
 * and second 60 roll forward naturally.
 */
#include "api/JsonMembers.h"

namespace velbrin {

namespace {

// Reader keeps a reference to the text, so the text must outlive it; it lives only inside
// ParseIsoDateTime.
class Reader {
  public:
    explicit Reader(const QString& text) : text_(text) {}
    bool atEnd() const { return pos_ >= text_.size(); }
    QChar peek() const { return atEnd() ? QChar() : text_[pos_]; }
    bool take(QChar c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    // Exactly n digits.
    bool digits(int n, int& out) {
        // When too few characters remain, or a non-digit is found, it returns false without moving
        // pos_ or writing out.
        if (pos_ + n > text_.size()) return false;
        int v = 0;
        for (int i = 0; i < n; ++i) {
            const QChar c = text_[pos_ + i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
            v = v * 10 + (c.unicode() - '0');
        }
        pos_ += n;
        out = v;
        return true;
    }
    bool isDigit() const { return !atEnd() && peek() >= QLatin1Char('0') && peek() <= QLatin1Char('9'); }

  private:
    const QString& text_;
    qsizetype pos_ = 0;
};

[[noreturn]] void Unreadable(const QString& text) {
    throw RecordParseError(QStringLiteral("'%1' is not a valid ISO 8601 date and time").arg(text));
}

}  // namespace

QDateTime ParseIsoDateTime(const QString& text) {
    Reader r(text);
    int year = 0, month = 0, day = 0;
    if (!r.digits(4, year)) Unreadable(text);
    // The first dash decides the form: "2024-01-05" must also have the second dash, while
    // "20240105" must have none.
    const bool extended = r.take(QLatin1Char('-'));
    if (!r.digits(2, month) || (extended && !r.take(QLatin1Char('-'))) || !r.digits(2, day)) Unreadable(text);
    const QDate date(year, month, day);
    // QDate rejects impossible days, so "2023-02-30" fails here.
    if (!date.isValid()) Unreadable(text);

    int hour = 0, minute = 0, second = 0, millis = 0, offsetSeconds = 0;
    if (r.take(QLatin1Char('T')) || r.take(QLatin1Char('t'))) {
        if (!r.digits(2, hour)) Unreadable(text);
        const bool colons = r.take(QLatin1Char(':'));
        // Minutes are optional, so "T10" reads only the hour. Seconds follow the same separator
        // style as minutes: "10:30:15" uses colons and "103015" uses none.
        if (colons || r.isDigit()) {
            if (!r.digits(2, minute)) Unreadable(text);
            if ((colons ? r.take(QLatin1Char(':')) : r.isDigit()) && !r.digits(2, second)) Unreadable(text);
        }
        if (r.take(QLatin1Char('.')) || r.take(QLatin1Char(','))) {
            if (!r.isDigit()) Unreadable(text);
            // The first fraction digit weighs 100 ms, the second 10 and the third 1, so ".5" gives
            // 500 and ".123" gives 123.
            int scale = 100;
            for (int d = 0; r.isDigit(); scale /= 10) {
                r.digits(1, d);
                millis += d * scale;  // digits past milliseconds add nothing (scale reaches 0)
            }
        }
        // Second 60 passes this check and is later added as milliseconds, so 23:59:60 becomes
        // 00:00:00 of the next day.
        if (hour > 24 || minute > 59 || second > 60) Unreadable(text);
        if (hour == 24 && (minute != 0 || second != 0 || millis != 0)) Unreadable(text);
        // "Z" needs no work: offsetSeconds stays 0, the same as when no zone is given.
        if (r.take(QLatin1Char('Z')) || r.take(QLatin1Char('z'))) {
        } else if (r.peek() == QLatin1Char('+') || r.peek() == QLatin1Char('-')) {
            const int sign = r.peek() == QLatin1Char('-') ? -1 : 1;
            r.take(r.peek());
            int zh = 0, zm = 0;
            if (!r.digits(2, zh)) Unreadable(text);
            if (r.take(QLatin1Char(':'))) {
                if (!r.digits(2, zm)) Unreadable(text);
            } else if (r.isDigit() && !r.digits(2, zm)) {
                Unreadable(text);
            }
            if (zh > 23 || zm > 59) Unreadable(text);
            // For example, "-05:30" gives -1 × (5×3600 + 30×60) = -19800 seconds.
            offsetSeconds = sign * (zh * 3600 + zm * 60);
        }
    }
    if (!r.atEnd()) Unreadable(text);

    const qint64 sinceMidnight = ((hour * 60LL + minute) * 60 + second) * 1000 + millis;
    const QDateTime midnight(date, QTime(0, 0), Qt::UTC);
    // Subtracting the offset converts local time to UTC: 10:00+02:00 becomes 08:00Z, and
    // 10:00-05:30 becomes 15:30Z.
    return midnight.addMSecs(sinceMidnight - offsetSeconds * 1000LL);
}

}  // namespace velbrin
