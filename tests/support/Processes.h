#pragma once
// The processes a process started, read from /proc: to tell that a child and everything it started
// are gone.
#include <QDir>
#include <QFile>
#include <QString>
#include <map>
#include <vector>

namespace velbrin::testing {

// The parent of a process and its state letter (Z: ended, not yet reaped); parent 0 when it is gone.
struct ProcessStat {
    qint64 parent = 0;
    char state = 0;
};

inline ProcessStat StatOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = file.readAll();
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const QList<QByteArray> after = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (after.size() < 2 || after[0].isEmpty()) return {};
    return {after[1].toLongLong(), after[0][0]};
}

// True while the process exists and has not ended.
inline bool Running(qint64 pid) {
    const ProcessStat stat = StatOf(pid);
    return stat.parent != 0 && stat.state != 'Z';
}

// Every process below pid (children, their children, ...), running now.
inline std::vector<qint64> Descendants(qint64 pid) {
    std::multimap<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 p = entry.toLongLong(&number);
        if (!number) continue;
        const ProcessStat stat = StatOf(p);
        if (stat.parent != 0 && stat.state != 'Z') children.emplace(stat.parent, p);
    }
    std::vector<qint64> out;
    std::vector<qint64> todo{pid};
    while (!todo.empty()) {
        const qint64 p = todo.back();
        todo.pop_back();
        const auto [from, to] = children.equal_range(p);
        for (auto it = from; it != to; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return out;
}

// The command line of a running process, its arguments joined by spaces.
inline QString CommandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(file.readAll().replace('\0', ' ')).trimmed();
}

}  // namespace velbrin::testing
