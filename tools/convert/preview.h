// The preview sheet: every entry of some icon or cursor files at its own size
// and enlarged, over a light, a dark and a checkered background, so that a
// person can look at the result.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace mozario::convert {

struct PreviewFile {
    QString name;
    QByteArray bytes;
};

// The sheet of the files' entries (an entry that cannot be decoded is drawn as
// a crossed box); a null image when memory runs out.
QImage previewSheet(const std::vector<PreviewFile>& files);

// The sheet as PNG bytes; throws imaging::PlatformError when it cannot be made.
QByteArray previewPng(const std::vector<PreviewFile>& files);

} // namespace mozario::convert
