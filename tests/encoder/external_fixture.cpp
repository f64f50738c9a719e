// Writes an asymmetric 32x32 fixture with both icon encoders into the folder
// named by the one argument:
//   ico256.ico, ico16.ico         the encoded files
//   ico256.expect, ico16.expect   one line per pixel, top row first and left
//                                 to right: "r g b a", the palette colour of
//                                 the pixel's index and 0 (transparent) or 255;
//                                 transparent pixels have index 0 (black) in
//                                 both files
// check_external_readers.py decodes the files with outside readers and
// compares them with the expectation.
#include "encoder/ico16.h"
#include "encoder/ico256.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace mozario {
namespace {

constexpr ColorValue kTransparent = 0xFF00FF; // magenta

// A gradient with a different colour in each corner and an L-shaped
// transparent region: any flip, turn or swap of channels shows.
PixelGrid fixture()
{
    PixelGrid g;
    for (int y = 0; y < kIconSide; ++y)
        for (int x = 0; x < kIconSide; ++x)
            g.at(x, y) = rgbColor(x * 8, y * 8, (x + 2 * y) * 2);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            g.at(x, y) = 0x0000FF; // top-left red
            g.at(31 - x, y) = 0x00FF00; // top-right green
            g.at(x, 31 - y) = 0xFF0000; // bottom-left blue
            g.at(31 - x, 31 - y) = 0x00FFFF; // bottom-right yellow
        }
    }
    g.at(5, 0) = 0xFFFFFF; // a lone white pixel next to the red corner
    for (int y = 4; y <= 24; ++y)
        for (int x = 6; x <= 8; ++x)
            g.at(x, y) = kTransparent; // the L's upright
    for (int y = 22; y <= 24; ++y)
        for (int x = 9; x <= 20; ++x)
            g.at(x, y) = kTransparent; // the L's foot
    g.at(27, 13) = kTransparent; // a lone transparent pixel
    return g;
}

bool writeBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

template <class IndexOf, class Colors, class IsTransparent>
bool writeExpectation(const std::filesystem::path& path, IndexOf indexOf, const Colors& colors,
                      IsTransparent isTransparent)
{
    std::ofstream out(path);
    for (int y = 0; y < kIconSide; ++y) {
        for (int x = 0; x < kIconSide; ++x) {
            const ColorValue c = colors[indexOf(x, y)];
            out << redOf(c) << ' ' << greenOf(c) << ' ' << blueOf(c) << ' ' << (isTransparent(x, y) ? 0 : 255) << '\n';
        }
    }
    return static_cast<bool>(out);
}

} // namespace
} // namespace mozario

int main(int argc, char** argv)
{
    using namespace mozario;

    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];

    Palette palette;
    buildPalette(palette);
    const PixelGrid g = fixture();
    auto isTransparent = [&](int x, int y) { return g.at(x, y) == kTransparent; };

    PixelMask mask{};
    for (int y = 0; y < kIconSide; ++y)
        for (int x = 0; x < kIconSide; ++x)
            mask[PixelGrid::index(x, y)] = isTransparent(x, y);

    const bool ok = writeBytes(dir / "ico256.ico", encodeIco256(g, kTransparent, palette))
        && writeExpectation(
                        dir / "ico256.expect",
                        [&](int x, int y) -> std::size_t {
                            return isTransparent(x, y) ? 0 : nearestColorIndex(g.at(x, y), palette.palColors);
                        },
                        palette.palColors, isTransparent)
        && writeBytes(dir / "ico16.ico", encodeIco16(g, mask))
        && writeExpectation(
                        dir / "ico16.expect",
                        [&](int x, int y) -> std::size_t {
                            return isTransparent(x, y) ? 0 : nearestColorIndex(g.at(x, y), kIco16Palette);
                        },
                        kIco16Palette, isTransparent);
    if (!ok) {
        std::fprintf(stderr, "cannot write the fixture into %s\n", dir.string().c_str());
        return 1;
    }
    return 0;
}
