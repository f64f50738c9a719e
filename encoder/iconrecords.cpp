/*
 * Lays out the icon records field by field through a ByteWriter, so the file holds packed
 * little-endian values without struct padding. The order of the calls is the file format.
 */
#include "encoder/iconrecords.h"

#include "encoder/bytewriter.h"

namespace mozario::detail {

void writeIconDir(ByteWriter& w, const IconDir& r)
{
    w.u16(r.idReserved);
    w.u16(r.idType);
    w.u16(r.idCount);
}

void writeIconDirEntry(ByteWriter& w, const IconDirEntry& r)
{
    // Four single bytes, two 16-bit and two 32-bit fields make 16 bytes.
    w.u8(r.bWidth);
    w.u8(r.bHeight);
    w.u8(r.bColorCount);
    w.u8(r.bReserved);
    w.u16(r.wPlanes);
    w.u16(r.wBitCount);
    w.u32(r.dwBytesInRes);
    w.u32(r.dwImageOffset);
}

void writeBitmapInfoHeader(ByteWriter& w, const BitmapInfoHeader& r)
{
    w.u32(r.biSize);
    w.i32(r.biWidth);
    w.i32(r.biHeight);
    w.u16(r.biPlanes);
    w.u16(r.biBitCount);
    w.u32(r.biCompression);
    w.u32(r.biSizeImage);
    w.i32(r.biXPelsPerMeter);
    w.i32(r.biYPelsPerMeter);
    w.u32(r.biClrUsed);
    w.u32(r.biClrImportant);
}

} // namespace mozario::detail
