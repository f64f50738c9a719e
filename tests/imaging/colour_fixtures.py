#!/usr/bin/python3
# Colour-managed pictures for colour_test.cpp, made when the tests run:
#   colour_fixtures.py FOLDER
# A uniform sRGB colour (200, 40, 30), converted by LittleCMS (Pillow's
# ImageCms) into Adobe RGB, ProPhoto RGB (Debian's colord-data) and Display P3
# (built here from its primaries and the sRGB curve), stored as PNG (iCCP) and
# JPEG (APP2) with the profile embedded; the same colour untagged; an RGB
# JPEG carrying a Lab profile (icc-profiles-free's ITULab.icc, which Qt cannot
# apply); a grey PNG with a linear grey profile (icc-profiles-free's
# Gray.icc). Writes expected.txt: the sRGB value LittleCMS gives for the grey
# picture. Needs Debian's python3-pil.
import ctypes
import io
import os
import sys

from PIL import Image, ImageCms

COLOUR = (200, 40, 30)
COLORD = "/usr/share/color/icc/colord/"
FREE = "/usr/share/color/icc/"


def display_p3():
    """An ICC profile of Display P3 (DCI-P3 primaries, D65, sRGB curve)."""
    lcms = ctypes.CDLL("liblcms2.so.2")

    class CIExyY(ctypes.Structure):
        _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("Y", ctypes.c_double)]

    class Triple(ctypes.Structure):
        _fields_ = [("red", CIExyY), ("green", CIExyY), ("blue", CIExyY)]

    lcms.cmsBuildParametricToneCurve.restype = ctypes.c_void_p
    lcms.cmsBuildParametricToneCurve.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
    lcms.cmsCreateRGBProfile.restype = ctypes.c_void_p
    lcms.cmsCreateRGBProfile.argtypes = [ctypes.POINTER(CIExyY), ctypes.POINTER(Triple), ctypes.c_void_p]
    lcms.cmsSaveProfileToMem.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
    lcms.cmsCloseProfile.argtypes = [ctypes.c_void_p]
    lcms.cmsFreeToneCurve.argtypes = [ctypes.c_void_p]
    # IEC 61966-2-1: type 4, Y = ((a X + b)^g) for X >= d, else c X.
    params = (ctypes.c_double * 5)(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045)
    curve = lcms.cmsBuildParametricToneCurve(None, 4, params)
    curves = (ctypes.c_void_p * 3)(curve, curve, curve)
    white = CIExyY(0.3127, 0.3290, 1.0)
    primaries = Triple(CIExyY(0.680, 0.320, 1.0), CIExyY(0.265, 0.690, 1.0), CIExyY(0.150, 0.060, 1.0))
    profile = lcms.cmsCreateRGBProfile(ctypes.byref(white), ctypes.byref(primaries), curves)
    size = ctypes.c_uint32(0)
    lcms.cmsSaveProfileToMem(profile, None, ctypes.byref(size))
    data = ctypes.create_string_buffer(size.value)
    lcms.cmsSaveProfileToMem(profile, data, ctypes.byref(size))
    lcms.cmsCloseProfile(profile)
    lcms.cmsFreeToneCurve(curve)
    return data.raw[:size.value]


def save_both(image, folder, stem, icc=None):
    options = {"icc_profile": icc} if icc else {}
    image.save(os.path.join(folder, stem + ".png"), **options)
    image.save(os.path.join(folder, stem + ".jpg"), quality=100, subsampling=0, **options)


def main():
    folder = sys.argv[1]
    srgb = ImageCms.createProfile("sRGB")
    colour = Image.new("RGB", (40, 36), COLOUR)
    save_both(colour, folder, "untagged")
    profiles = {
        "adobe": open(COLORD + "AdobeRGB1998.icc", "rb").read(),
        "prophoto": open(COLORD + "ProPhotoRGB.icc", "rb").read(),
        "p3": display_p3(),
    }
    for stem, icc in profiles.items():
        profile = ImageCms.ImageCmsProfile(io.BytesIO(icc))
        stored = ImageCms.profileToProfile(colour, srgb, profile, outputMode="RGB")
        save_both(stored, folder, stem, icc)
        with open(os.path.join(folder, stem + ".icc"), "wb") as f:
            f.write(icc)
    colour.save(os.path.join(folder, "lab.jpg"), quality=100, subsampling=0,
                icc_profile=open(FREE + "ITULab.icc", "rb").read())
    grey = Image.new("L", (40, 36), 100)
    grey_icc = open(FREE + "Gray.icc", "rb").read()
    grey.save(os.path.join(folder, "grey.png"), icc_profile=grey_icc)
    to_srgb = ImageCms.buildTransform(ImageCms.ImageCmsProfile(io.BytesIO(grey_icc)), srgb, "L", "RGB")
    expected = ImageCms.applyTransform(grey, to_srgb).getpixel((0, 0))
    with open(os.path.join(folder, "expected.txt"), "w") as f:
        f.write("%d %d %d\n" % expected)
    return 0


if __name__ == "__main__":
    sys.exit(main())
