/*
 * Maps a colour to its palette index through a table built at compile time.
 */
#include "encoder/colors16.h"

#include "encoder/nearestcolor.h"

namespace mozario {

std::size_t nearestIco16Index(ColorValue c)
{
    static constexpr auto kTable = makeNearestColorTable<kIco16Palette>();
    return kTable.nearest(c);
}

} // namespace mozario
