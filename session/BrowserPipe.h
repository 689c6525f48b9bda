#pragma once
// The line protocol between a headless run and the browser process it starts for its sign-ins
// (Velbrin5 --browser-process): one JSON object per line. The run writes what to do on the child's
// standard input ("load", "run"); the child writes what happened on its standard output ("created",
// "address", "loaded", "message", "request", "result"). Both pipes belong to the two processes alone.
#include "session/RequestHook.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <vector>

namespace velbrin::browserpipe {

// One message as a line: compact JSON ending in '\n' (JSON strings escape every newline).
QByteArray Line(const QJsonObject& message);
// The message of one line (without its '\n'); an empty object when the line is not one.
QJsonObject Parse(const QByteArray& line);
// The messages of the complete lines at the start of a stream's buffer, which keeps the rest (a line
// not yet whole).
std::vector<QJsonObject> TakeMessages(QByteArray& buffer);
// The kind of a message ("" when it has none).
QString Kind(const QJsonObject& message);

// What the run asks.
QJsonObject Load(const QString& url);
// id > 0: the child answers with a "result" of that id.
QJsonObject Run(const QString& code, const QString& scriptUrl, int startLine, qint64 id);

// What the child tells.
QJsonObject Created();
QJsonObject Address(const QString& url);
QJsonObject Loaded(const QString& url, bool ok);
// A page's console message, cut to kPageMessageChars: a page decides its length, the pipe does not.
inline constexpr qsizetype kPageMessageChars = 1000;
QJsonObject Message(const QString& text);
QJsonObject Request(const QString& url, const RequestHeaders& headers);
QJsonObject Result(qint64 id, const QVariant& value);

// The parts of a "request" message.
RequestHeaders Headers(const QJsonObject& request);

}  // namespace velbrin::browserpipe
