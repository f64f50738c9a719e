// mozario_xpm2ico: turns the 32x32 pixel art of an icon, kept as an XPM file,
// into a 256-colour .ico file written by the program's own encoder.
//
//   mozario_xpm2ico <input.xpm> <output.ico>
//
// The input is XPM3 as C source: the "/* XPM */" mark, then string literals
// for the values line ("width height colours chars-per-pixel [hot-x hot-y]"),
// one line per colour and one line per pixel row. Colours come from the "c"
// context and are "#RRGGBB" or "None"; a key may be several characters long.
// "None" pixels get kXpmTransparentKey, which is also the transparent colour
// handed to encodeIco256, so exactly they end up set in the icon's mask.
//
// Any flaw in the file stops the tool with a message naming the line and a
// non-zero exit status; the output file is then not written.

#include "encoder/color.h"
#include "encoder/ico256.h"
#include "encoder/palette.h"
#include "encoder/pixelgrid.h"
#include "tools/xpm2ico/xpmkey.h"

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using mozario::ColorValue;

// A flaw in the input; line 0 means the file as a whole.
class XpmError : public std::runtime_error {
public:
    XpmError(int line, const std::string& what) : std::runtime_error(what), m_line(line) {}
    int line() const noexcept { return m_line; }

private:
    int m_line;
};

struct XpmString {
    std::string text;
    int line = 0;
};

std::string quoted(std::string_view text)
{
    return "「" + std::string(text) + "」";
}

// The string literals of the C source, in order, with the line each starts
// on. Comments and everything outside literals are skipped.
std::vector<XpmString> extractStrings(const std::string& source)
{
    std::size_t i = 0;
    int line = 1;
    if (source.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3; // UTF-8 byte order mark
    while (i < source.size() && (source[i] == ' ' || source[i] == '\t' || source[i] == '\r' || source[i] == '\n')) {
        if (source[i] == '\n')
            ++line;
        ++i;
    }
    if (source.compare(i, 9, "/* XPM */") != 0)
        throw XpmError(line, "XPM の目印 " + quoted("/* XPM */") + " で始まっていません");

    std::vector<XpmString> strings;
    while (i < source.size()) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            const int start = line;
            const std::size_t end = source.find("*/", i + 2);
            if (end == std::string::npos)
                throw XpmError(start, "コメントが閉じていません");
            for (std::size_t k = i; k < end; ++k) {
                if (source[k] == '\n')
                    ++line;
            }
            i = end + 2;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i < source.size() && source[i] != '\n')
                ++i;
        } else if (c == '"') {
            XpmString s;
            s.line = line;
            ++i;
            for (;;) {
                if (i >= source.size() || source[i] == '\n')
                    throw XpmError(s.line, "文字列が閉じていません");
                const char d = source[i];
                if (d == '"') {
                    ++i;
                    break;
                }
                if (d == '\\') {
                    if (i + 1 >= source.size() || (source[i + 1] != '"' && source[i + 1] != '\\'))
                        throw XpmError(s.line, "文字列に使えないエスケープがあります");
                    s.text.push_back(source[i + 1]);
                    i += 2;
                    continue;
                }
                s.text.push_back(d);
                ++i;
            }
            strings.push_back(std::move(s));
        } else {
            ++i;
        }
    }
    return strings;
}

std::vector<std::string> splitWords(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            ++i;
        if (i > start)
            words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

// A whole non-negative decimal number, or nothing.
std::optional<int> parseCount(const std::string& word)
{
    if (word.empty() || word.size() > 6)
        return std::nullopt;
    int value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

struct Header {
    int width = 0;
    int height = 0;
    int colors = 0;
    int charsPerPixel = 0;
};

Header parseHeader(const XpmString& s)
{
    const std::vector<std::string> words = splitWords(s.text);
    if (words.size() < 4)
        throw XpmError(s.line, "値の行 " + quoted(s.text) + " には幅・高さ・色数・1 画素の文字数が要ります");
    Header h;
    int* const fields[] = {&h.width, &h.height, &h.colors, &h.charsPerPixel};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::optional<int> value = parseCount(words[k]);
        if (!value)
            throw XpmError(s.line, "値の行の " + quoted(words[k]) + " は数ではありません");
        *fields[k] = *value;
    }
    if (words.size() == 5 || words.size() > 6)
        throw XpmError(s.line, "値の行 " + quoted(s.text) + " の項目の数が不正です (XPM の拡張には対応していません)");
    for (std::size_t k = 4; k < words.size(); ++k) {
        if (!parseCount(words[k]))
            throw XpmError(s.line, "ホットスポットの " + quoted(words[k]) + " は数ではありません");
    }
    if (h.width != mozario::kIconSide || h.height != mozario::kIconSide)
        throw XpmError(s.line, "絵の大きさが " + std::to_string(h.width) + " × " + std::to_string(h.height)
                                   + " です。32 × 32 でなければなりません");
    if (h.colors < 1)
        throw XpmError(s.line, "色数が 0 です");
    if (h.charsPerPixel < 1 || h.charsPerPixel > 4)
        throw XpmError(s.line, "1 画素の文字数は 1 から 4 でなければなりません");
    return h;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[k]) != lower(b[k]))
            return false;
    }
    return true;
}

// The colour of a "c" value: a colour value, or nothing for "None".
std::optional<ColorValue> parseColor(const std::string& value, int line)
{
    if (equalsIgnoringCase(value, "None"))
        return std::nullopt;
    if (value.size() == 7 && value[0] == '#') {
        int channel[3] = {0, 0, 0};
        bool ok = true;
        for (std::size_t k = 0; k < 3; ++k) {
            const int high = hexDigit(value[1 + 2 * k]);
            const int low = hexDigit(value[2 + 2 * k]);
            ok = ok && high >= 0 && low >= 0;
            channel[k] = high * 16 + low;
        }
        if (ok)
            return mozario::rgbColor(channel[0], channel[1], channel[2]);
    }
    throw XpmError(line, "色 " + quoted(value) + " には対応していません (#RRGGBB か None で書いてください)");
}

bool isContext(const std::string& word)
{
    return word == "c" || word == "m" || word == "g" || word == "g4" || word == "s";
}

using ColorTable = std::map<std::string, std::optional<ColorValue>>;

ColorTable parseColors(const std::vector<XpmString>& strings, const Header& h)
{
    ColorTable table;
    const auto cpp = static_cast<std::size_t>(h.charsPerPixel);
    for (int k = 0; k < h.colors; ++k) {
        const XpmString& s = strings[static_cast<std::size_t>(1 + k)];
        if (s.text.size() <= cpp)
            throw XpmError(s.line, "色の行 " + quoted(s.text) + " が短すぎます");
        const std::string key = s.text.substr(0, cpp);
        const std::vector<std::string> words = splitWords(std::string_view(s.text).substr(cpp));
        if (words.empty() || !isContext(words.front()))
            throw XpmError(s.line, "色の行 " + quoted(s.text) + " の書き方が不正です");
        std::optional<std::string> cValue;
        for (std::size_t w = 0; w < words.size();) {
            const std::string context = words[w++];
            std::string value;
            while (w < words.size() && !isContext(words[w]))
                value += (value.empty() ? "" : " ") + words[w++];
            if (value.empty())
                throw XpmError(s.line, "色の行 " + quoted(s.text) + " の " + quoted(context) + " に値がありません");
            if (context == "c")
                cValue = value;
        }
        if (!cValue)
            throw XpmError(s.line, "色の行 " + quoted(s.text) + " に c の色がありません");
        const std::optional<ColorValue> color = parseColor(*cValue, s.line);
        if (color && *color == mozario::kXpmTransparentKey)
            throw XpmError(s.line, "色 " + quoted(*cValue) + " は透明色の目印に使うので、絵には使えません");
        if (!table.emplace(key, color).second)
            throw XpmError(s.line, "色の記号 " + quoted(key) + " が二度定義されています");
    }
    return table;
}

mozario::PixelGrid parseXpm(const std::string& source)
{
    const std::vector<XpmString> strings = extractStrings(source);
    if (strings.empty())
        throw XpmError(0, "XPM の文字列がありません");
    const Header h = parseHeader(strings.front());
    const std::size_t needed = static_cast<std::size_t>(1 + h.colors + h.height);
    if (strings.size() < needed)
        throw XpmError(strings.back().line, "文字列が足りません (" + std::to_string(needed) + " 個のはずが "
                                                + std::to_string(strings.size()) + " 個)");
    if (strings.size() > needed)
        throw XpmError(strings[needed].line, "画素の行のあとに余分な文字列があります");

    const ColorTable table = parseColors(strings, h);
    const auto cpp = static_cast<std::size_t>(h.charsPerPixel);
    mozario::PixelGrid grid;
    for (int y = 0; y < h.height; ++y) {
        const XpmString& row = strings[static_cast<std::size_t>(1 + h.colors + y)];
        const std::size_t expected = static_cast<std::size_t>(h.width) * cpp;
        if (row.text.size() != expected)
            throw XpmError(row.line, "画素の行の長さが " + std::to_string(row.text.size()) + " 文字です ("
                                         + std::to_string(expected) + " 文字のはず)");
        for (int x = 0; x < h.width; ++x) {
            const std::string key = row.text.substr(static_cast<std::size_t>(x) * cpp, cpp);
            const auto found = table.find(key);
            if (found == table.end())
                throw XpmError(row.line, std::to_string(x + 1) + " 番目の画素の記号 " + quoted(key)
                                             + " は色の行にありません");
            grid.at(x, y) = found->second.value_or(mozario::kXpmTransparentKey);
        }
    }
    return grid;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw XpmError(0, "ファイルを開けません");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw XpmError(0, "ファイルを読めません");
    return text.str();
}

void writeFile(const std::string& path, const mozario::Ico256File& bytes)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (out)
                return;
        }
    }
    std::remove(path.c_str());
    throw std::runtime_error(path + ": 書き込めません");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "使い方: mozario_xpm2ico <入力.xpm> <出力.ico>\n";
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    mozario::PixelGrid grid;
    try {
        grid = parseXpm(readFile(input));
    } catch (const XpmError& e) {
        std::cerr << "mozario_xpm2ico: " << input;
        if (e.line() > 0)
            std::cerr << ':' << e.line();
        std::cerr << ": " << e.what() << '\n';
        return 1;
    }
    try {
        mozario::Palette palette;
        mozario::buildPalette(palette);
        writeFile(output, mozario::encodeIco256(grid, mozario::kXpmTransparentKey, palette));
    } catch (const std::exception& e) {
        std::cerr << "mozario_xpm2ico: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
