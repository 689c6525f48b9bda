#pragma once
// What the harnesses share: the input as bytes or text, a scratch folder for files, and the check that
// turns a broken promise of a reader into a finding with the input that broke it.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace velbrin::fuzz {

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// An answer as the transport hands it on: the body read as UTF-8.
inline QString Text(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A folder of the run's own, removed when the run ends.
inline QString ScratchFolder() {
    static const QTemporaryDir dir;
    return dir.path();
}

// Aborts with the reason, so libFuzzer keeps the input as a crash.
inline void Check(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

}  // namespace velbrin::fuzz
