// The reasons told to the user when a picture, an icon or a file cannot be
// had, each written once, and the style that every text of the program
// follows (reasons, messages, the converter's lines and help):
// - A reason is a plain-form sentence without the final 「。」: it is joined
//   into longer lines (「画像.png: ファイルが途中で切れています」). The window's
//   message boxes, which stand alone, end with 「。」.
// - A word has one spelling in every text. Katakana words as here:
//   メモリー, フォルダー, ライブラリー, プレビュー (the long vowel written),
//   ディレクトリ (the icon file's record, as the format's readers call it),
//   データ, ビットマップ, カーソル, アイコン.
// - Formats are named as their makers spell them, in ASCII (PNG, JPEG XL,
//   HEIF/AVIF); a library by its file name in parentheses: (libheif).
// - Details that follow a reason come after 「: 」 (a system's own text) or in
//   full-width parentheses （…）.
#pragma once

#include <QString>
#include <QStringView>

namespace mozario::imaging::reasons {

// Memory.
inline QString outOfMemory()
{
    return QStringLiteral(u"メモリーが足りません");
}
inline QString outOfMemoryForPicture()
{
    return QStringLiteral(u"画像のためのメモリーが足りません");
}
inline QString outOfMemoryForDrawing()
{
    return QStringLiteral(u"画像を描くためのメモリーが足りません");
}

// Files and folders.
inline QString noFileName()
{
    return QStringLiteral(u"ファイル名が指定されていません");
}
inline QString notFound()
{
    return QStringLiteral(u"ファイルが見つかりません");
}
// A symbolic link that leads back to itself, or through more links than the
// system follows.
inline QString symlinkLoop()
{
    return QStringLiteral(u"シンボリックリンクが循環しています");
}
inline QString notRegularFile()
{
    return QStringLiteral(u"通常のファイルではありません");
}
inline QString folderNotFound()
{
    return QStringLiteral(u"フォルダーが見つかりません");
}
inline QString cannotWriteFolder()
{
    return QStringLiteral(u"フォルダーには書き込めません");
}
inline QString cannotOpen()
{
    return QStringLiteral(u"ファイルを開けません");
}
inline QString cannotOpen(const QString& detail)
{
    return cannotOpen() + QStringLiteral(u": ") + detail;
}
inline QString cannotReadFile(const QString& detail)
{
    return QStringLiteral(u"ファイルを読めません: ") + detail;
}
// A name (or one part of a path) longer than the system allows.
inline QString nameTooLong()
{
    return QStringLiteral(u"ファイル名が長すぎます");
}
// A write past the file size limit (ulimit -f).
inline QString fileTooLarge()
{
    return QStringLiteral(u"ファイルが大きすぎます");
}

// Pictures.
inline QString cutOff()
{
    return QStringLiteral(u"ファイルが途中で切れています");
}
inline QString unsupportedFormat()
{
    return QStringLiteral(u"対応していない画像形式です");
}
inline QString unreadable()
{
    return QStringLiteral(u"画像を読めません");
}
inline QString unreadable(const QString& detail)
{
    return unreadable() + QStringLiteral(u": ") + detail;
}
// 「PSD ファイルが壊れています」: the file's structure is not what its format says.
inline QString damaged(QStringView format)
{
    return format.toString() + QStringLiteral(u" ファイルが壊れています");
}
// 「TGA ファイルを読めません」: its decoder gave up.
inline QString formatUnreadable(QStringView format)
{
    return format.toString() + QStringLiteral(u" ファイルを読めません");
}

// A decoding library's own limit on what a file may hold (libheif's on the
// number of tiles or items), apart from the program's limit on the
// picture's size: 「HEIF/AVIF ファイルがライブラリー (libheif) の上限を超えています」.
inline QString libraryLimit(QStringView format, QStringView library)
{
    return format.toString() + QStringLiteral(u" ファイルがライブラリー (") + library.toString()
        + QStringLiteral(u") の上限を超えています");
}

// Icons and the image list.
inline QString noImage()
{
    return QStringLiteral(u"イメージがありません");
}

} // namespace mozario::imaging::reasons
