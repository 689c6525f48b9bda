/*
 * Fills a log format by walking it once and substituting the arguments in order.
 */
#include "bidding/LogFormat.h"

namespace velbrin {

QString Fmt(QStringView format, std::initializer_list<QString> args) {
    QString out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A '%' in the last position is copied as it is.
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out.append(c);
            continue;
        }
        const QChar spec = format[i + 1];
        if (spec == QLatin1Char('%')) {
            out.append(c);
            ++i;
        } else if (spec == QLatin1Char('s') || spec == QLatin1Char('d')) {
            // A %s or %d with no argument left vanishes, and extra arguments are ignored:
            // Fmt("%d%%", {"5"}) gives "5%".
            if (next != args.end()) out.append(*next++);
            ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

}  // namespace velbrin
