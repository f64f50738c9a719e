// The fixed palette of the 256-colour files, built once for the tests.
#pragma once

#include "encoder/palette.h"

namespace mozario::test {

inline const Palette& fixedPalette()
{
    static const Palette palette = [] {
        Palette p;
        buildPalette(p);
        return p;
    }();
    return palette;
}

} // namespace mozario::test
