// Files for tests: reading and writing whole files, a picture encoded by Qt's
// writers, and a snapshot of a folder to tell that nothing in it changed.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <map>

namespace mozario::test {

// Writes `bytes` to `path`; fails the test (and returns false) if it cannot.
bool writeFile(const QString& path, const QByteArray& bytes);
// The bytes of the file at `path`; empty if it cannot be read.
QByteArray readFile(const QString& path);

// `image` encoded by Qt's writer for `format` ("png", "bmp", "jpg", ...);
// fails the test if the writer cannot.
QByteArray encoded(const QImage& image, const char* format, int quality = -1);

// Every entry below `root` (hidden ones too) with its kind and contents, to
// tell that nothing was added, removed or changed there.
std::map<QString, QByteArray> snapshot(const QString& root);

} // namespace mozario::test
