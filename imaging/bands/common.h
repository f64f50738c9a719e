// What the banded JPEG and PNG readers share: the file opened for the
// decoding library, and the reasons the usual path gives for the same files.
#pragma once

#include "imaging/loadoptions.h"

#include <QString>

#include <cstdio>
#include <memory>

namespace mozario::imaging::detail {

// The file, closed when it goes.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using StdioFile = std::unique_ptr<std::FILE, FileCloser>;

// The file at `path` opened for reading; throws Failure if it cannot
// be.
StdioFile openFile(const QString& path);

QString unreadableReason();

// The threads that reading one picture may use: the options' count, or one
// per core.
int decodingThreads(const LoadOptions& options) noexcept;

// How a decoding library's read went wrong, and the one table of what the
// user is told for each, for every reader here: the file ended before its
// picture did, its data made no sense, or memory ran out.
enum class DecodeFailure { None, Data, CutOff, Memory };

// Throws Failure with the reason for `failure` (std::bad_alloc for
// DecodeFailure::Memory).
[[noreturn]] void failDecoding(DecodeFailure failure);

} // namespace mozario::imaging::detail
