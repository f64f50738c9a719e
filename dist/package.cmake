# The Debian package, made by CPack's DEB generator from the install rules:
#   cpack -G DEB --config <build>/CPackConfig.cmake     (scripts/package.sh)
#
# CPack rather than dpkg-buildpackage and a debian/ folder: the package holds
# exactly what `cmake --install` puts in place (the same rules that the
# desktop tests install into a temporary root), it is made from any build
# folder in seconds without building the program again, and it needs no
# debian/ folder at the top of the tree nor debhelper. What debhelper would
# otherwise do is done here and by the build: stripped binaries
# (CPACK_STRIP_FILES), compressed manual pages and changelog, the licence as
# the copyright file, md5sums, and Depends from dpkg-shlibdeps.

set(MOZARIO_MAINTAINER "The mozario developers <developers@mozario.jp>")

# The newest entry of the package's changelog must be this version.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog mozario_changelog_head LIMIT_COUNT 1)
if(NOT mozario_changelog_head MATCHES "^mozario \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "dist/debian/changelog starts with '${mozario_changelog_head}', "
                      "not an entry for version ${PROJECT_VERSION}")
endif()

# The libraries the program opens at run time, and the Qt plugins it needs,
# are no link dependencies, so dpkg-shlibdeps cannot see them: they are named
# by the Debian package that holds each file on the build machine.
find_program(MOZARIO_DPKG_QUERY dpkg-query REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOZARIO_OPENED REQUIRED libheif libjxl libjxl_threads libopenjp2 libtiff-4)

function(mozario_package_of variable file)
  get_filename_component(real ${file} REALPATH)
  execute_process(COMMAND ${MOZARIO_DPKG_QUERY} --search ${real}
                  OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT owner MATCHES "^([^:,]+)(:[^:,]+)?: ")
    message(FATAL_ERROR "no Debian package holds ${real} (${file})")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# The decoders: the packages of the libraries built against (whose sonames the
# platform layer opens), at least the versions built against.
set(mozario_opened_depends)
foreach(module_library IN ITEMS "libheif;heif" "libjxl;jxl" "libjxl_threads;jxl_threads" "libopenjp2;openjp2"
                               "libtiff-4;tiff")
  list(GET module_library 0 module)
  list(GET module_library 1 library)
  unset(path)
  find_library(path NAMES ${library} HINTS ${MOZARIO_OPENED_LIBRARY_DIRS} NO_CACHE REQUIRED)
  mozario_package_of(package ${path})
  string(REGEX MATCH "^[0-9.]+" version "${MOZARIO_OPENED_${module}_VERSION}")
  list(APPEND mozario_opened_depends "${package} (>= ${version})")
endforeach()

# Qt's plugins: the window's platforms (xcb, and offscreen for runs without a
# display) and the image readers behind WebP, TIFF, TGA, SVG, ICNS, MNG, WBMP,
# GIF, JPEG and ICO. A plugin that comes with a Qt library the programs link
# (Core, Gui, Widgets; the programs need no symbol of Svg, so it is not among
# their needed libraries) is
# already in dpkg-shlibdeps' list.
set(mozario_linked_packages)
foreach(module IN ITEMS Core Gui Widgets)
  get_target_property(location Qt6::${module} LOCATION)
  mozario_package_of(package ${location})
  list(APPEND mozario_linked_packages ${package})
endforeach()
get_target_property(mozario_qt_core Qt6::Core LOCATION)
get_filename_component(mozario_qt_libdir ${mozario_qt_core} DIRECTORY)
set(mozario_qt_plugins ${mozario_qt_libdir}/qt6/plugins)
foreach(plugin IN ITEMS platforms/libqxcb.so platforms/libqoffscreen.so
                        imageformats/libqwebp.so imageformats/libqtiff.so imageformats/libqtga.so
                        imageformats/libqsvg.so imageformats/libqicns.so imageformats/libqmng.so
                        imageformats/libqwbmp.so imageformats/libqgif.so imageformats/libqjpeg.so
                        imageformats/libqico.so)
  if(NOT EXISTS ${mozario_qt_plugins}/${plugin})
    message(FATAL_ERROR "Qt plugin ${mozario_qt_plugins}/${plugin} is not installed")
  endif()
  mozario_package_of(package ${mozario_qt_plugins}/${plugin})
  if(NOT package IN_LIST mozario_linked_packages)
    list(APPEND mozario_opened_depends ${package})
  endif()
endforeach()
list(REMOVE_DUPLICATES mozario_opened_depends)
list(JOIN mozario_opened_depends ", " mozario_opened_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mozario)
set(CPACK_PACKAGE_VENDOR "The mozario developers")
set(CPACK_PACKAGE_CONTACT ${MOZARIO_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make 32x32 Windows icon files from any picture")
set(CPACK_PACKAGE_DESCRIPTION
    "mozario is a small program with one window that turns a picture into a
32x32 Windows icon file (.ico). The picture comes from the clipboard, an open
dialog, a file dropped on the window or the command line; the window shows it
cut, shrunk and enlarged, lets the transparent colour be picked with a
dropper, tries the icon as the mouse pointer and saves it with 256 or 16
colours.

mozario-convert makes the same icons from the command line, and also true
colour icons with alpha in several sizes, cursors, and checks of existing
icon and cursor files.

It reads PNG, JPEG, GIF, BMP, ICO, CUR, WebP, TIFF, TGA, SVG, PSD, HEIC/HEIF,
AVIF and JPEG XL pictures. Its texts are in Japanese.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # mozario_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MOZARIO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${mozario_opened_depends}")
# The window's texts are Japanese: a font that has their characters.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

include(CPack)
