#pragma once
// The one way the program saves a file: write a temporary file beside the target, then rename it
// over the target, so a failure part-way never loses the old file and a reader never sees half of it.
#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace velbrin {

struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the bytes whole; raises FileError on failure (the old file is then untouched).
void WriteFileAtomically(const QString& path, const QByteArray& bytes);
// Writes the text and CR LF in UTF-8 (the 8-bit encoding on this platform); raises FileError.
void WriteTextFile(const QString& path, const QString& text);
// Reads a text file: honours a UTF-8/UTF-16 byte-order mark, otherwise UTF-8, falling back to CP949
// for bytes that are not valid UTF-8 (files from Korean Windows installs). Empty when unreadable.
QString ReadTextFile(const QString& path, bool* ok = nullptr);
QString DecodeText(const QByteArray& bytes);
// Creates a new file only its owner may read or write (mode 0600), written whole under a temporary name
// and then linked into place, so nobody ever sees part of it. Never replaces an existing file: raises
// FileError (also when the file already exists). For secrets such as keys.
void CreatePrivateFile(const QString& path, const QByteArray& bytes);

}  // namespace velbrin
