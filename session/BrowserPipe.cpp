/*
 * Builds and reads the messages of the line protocol between a run and its browser process. Each
 * message is a JSON object whose "kind" member names it. Line turns one message into bytes.
 * TakeMessages cuts whole lines from a growing read buffer and passes each to Parse.
 */
#include "session/BrowserPipe.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velbrin::browserpipe {

namespace {

QJsonObject Of(const char* kind) {
    return QJsonObject{{QStringLiteral("kind"), QLatin1String(kind)}};
}

}  // namespace

// Compact JSON contains no raw newline, so the added '\n' is the only line end in a message.
QByteArray Line(const QJsonObject& message) {
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// Invalid JSON, or an array or value at the top, gives an empty object, whose Kind is "".
QJsonObject Parse(const QByteArray& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line);
    return document.isObject() ? document.object() : QJsonObject();
}

// For a buffer "A\nB\nC", two messages are returned and the buffer keeps "C". An empty line yields
// an empty object.
std::vector<QJsonObject> TakeMessages(QByteArray& buffer) {
    std::vector<QJsonObject> out;
    qsizetype start = 0;
    for (qsizetype end; (end = buffer.indexOf('\n', start)) >= 0; start = end + 1)
        out.push_back(Parse(buffer.mid(start, end - start)));
    buffer.remove(0, start);
    return out;
}

QString Kind(const QJsonObject& message) {
    return message.value(QStringLiteral("kind")).toString();
}

QJsonObject Load(const QString& url) {
    QJsonObject m = Of("load");
    m.insert(QStringLiteral("url"), url);
    return m;
}

QJsonObject Run(const QString& code, const QString& scriptUrl, int startLine, qint64 id) {
    QJsonObject m = Of("run");
    m.insert(QStringLiteral("code"), code);
    m.insert(QStringLiteral("scriptUrl"), scriptUrl);
    m.insert(QStringLiteral("startLine"), startLine);
    m.insert(QStringLiteral("id"), id);
    return m;
}

QJsonObject Created() {
    return Of("created");
}

QJsonObject Address(const QString& url) {
    QJsonObject m = Of("address");
    m.insert(QStringLiteral("url"), url);
    return m;
}

QJsonObject Loaded(const QString& url, bool ok) {
    QJsonObject m = Of("loaded");
    m.insert(QStringLiteral("url"), url);
    m.insert(QStringLiteral("ok"), ok);
    return m;
}

QJsonObject Message(const QString& text) {
    QJsonObject m = Of("message");
    // left() counts UTF-16 units. Dropping a trailing high surrogate keeps a cut from splitting a
    // pair.
    QString bounded = text.left(kPageMessageChars);
    if (!bounded.isEmpty() && bounded.back().isHighSurrogate()) bounded.chop(1);
    m.insert(QStringLiteral("text"), bounded);
    return m;
}

QJsonObject Request(const QString& url, const RequestHeaders& headers) {
    QJsonArray list;
    for (const RequestHeader& h : headers) list.append(QJsonArray{h.name, h.value});
    QJsonObject m = Of("request");
    m.insert(QStringLiteral("url"), url);
    m.insert(QStringLiteral("headers"), list);
    return m;
}

// For example, Result(4, QVariant()) carries only kind and id.
QJsonObject Result(qint64 id, const QVariant& value) {
    QJsonObject m = Of("result");
    m.insert(QStringLiteral("id"), id);
    // An invalid value (no result, or an error) travels as a missing member.
    if (value.isValid()) m.insert(QStringLiteral("value"), QJsonValue::fromVariant(value));
    return m;
}

// Entries that are not a two-string array are skipped rather than failing the whole message.
RequestHeaders Headers(const QJsonObject& request) {
    RequestHeaders out;
    for (const QJsonValue& pair : request.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray p = pair.toArray();
        if (p.size() == 2 && p[0].isString() && p[1].isString())
            out.push_back({p[0].toString(), p[1].toString()});
    }
    return out;
}

}  // namespace velbrin::browserpipe
