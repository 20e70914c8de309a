# The Linux installation and package: the programs, their desktop entry, hicolor icons,
# AppStream metadata, manual pages, licence and changelog, and the .deb CPack makes. Included by
# CMakeLists.txt beside it, whose tests check what these rules install and package.
#
# `cmake --install build` puts the game under CMAKE_INSTALL_PREFIX (default /usr/local);
# `cpack -G DEB` in build/ makes build/zozu-velko_<version>_<arch>.deb, installed under /usr.
# The layout follows Debian's rules for games: programs in games/ of the prefix, manual pages
# in section 6, the licence as share/doc/zozu-velko/copyright.
include(GNUInstallDirs)

set(ZV_INSTALL_GAMESDIR games CACHE STRING
    "Folder of the installed programs, relative to the prefix (Debian puts games in games/)")
set(ZV_SCREENSHOT_URL "" CACHE STRING
    "https:// address where docs/window.png is published; the AppStream metadata lists the screenshot only when it is set")

# --- Who gives this build out: the packager's settings (docs/packaging.md) --------------------
# The project publishes no address of its own, so none is made up here. The maintainer defaults
# to the changelog's author, whose address is in .invalid, the top-level domain kept for names
# that must never resolve (RFC 2606): the control file needs "Name <address>" (lintian calls a
# bare name malformed), and that one says plainly that nobody reads it. The homepage and the
# bug address are left out of the package, the metadata and the manual page until they are set.
set(ZV_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian package, 'Name <address>' (empty: the changelog's author)")
set(ZV_HOMEPAGE "" CACHE STRING
    "https:// address of the game's home page: the package's Homepage and the metadata's (none when empty)")
set(ZV_BUG_URL "" CACHE STRING
    "Where bug reports go, an https:// or mailto: address: the metadata's and the manual page's (none when empty)")
if(ZV_MAINTAINER)
  set(zv_maintainer "${ZV_MAINTAINER}")
else()
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog zv_trailer REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- ([^<]*[^< ]) *(<[^>]*>)  .*$" "\\1 \\2" zv_maintainer "${zv_trailer}")
endif()
if(NOT zv_maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "ZV_MAINTAINER must be 'Name <user@host.domain>', not '${zv_maintainer}'")
endif()
if(ZV_HOMEPAGE AND NOT ZV_HOMEPAGE MATCHES "^https://[^ <>&\"]+$")
  message(FATAL_ERROR "ZV_HOMEPAGE must be an https:// address, not '${ZV_HOMEPAGE}'")
endif()
if(ZV_BUG_URL AND NOT ZV_BUG_URL MATCHES "^(https://|mailto:)[^ <>&\"]+$")
  message(FATAL_ERROR "ZV_BUG_URL must be an https:// or mailto: address, not '${ZV_BUG_URL}'")
endif()
# The manual page's BUGS section, after what a report holds: where it goes.
if(ZV_BUG_URL)
  string(REPLACE "-" "\\-" zv_bug_url_roff "${ZV_BUG_URL}")
  set(ZV_BUGS_ROFF "Report bugs at\n.IR ${zv_bug_url_roff} .")
else()
  set(ZV_BUGS_ROFF "This build names no address for reports: give yours to whoever gave you the\ngame.")
endif()
set(ZV_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/zozu-velko)
# A distribution's own packaging writes share/doc/<package>/copyright and the changelog itself
# (debhelper installs debian/copyright and debian/changelog there): it turns this off.
option(ZV_INSTALL_PACKAGE_DOCS
       "Install share/doc/zozu-velko/copyright and changelog.gz (off where a distribution writes its own)"
       ON)
set(ZV_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
# Files the build writes for installation; packaging/ of the build tree belongs to the tests.
set(ZV_DIST_DIR ${CMAKE_BINARY_DIR}/dist)

# Files read below while configuring: a change to one configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/LICENSE
             ${PROJECT_SOURCE_DIR}/src/draw/FONT-LICENSE)

# --- Programs ---------------------------------------------------------------------------------
# zozu-replay ships beside the game (docs/packaging.md says why it has no package of its own).
install(TARGETS zozu-velko RUNTIME DESTINATION ${ZV_INSTALL_GAMESDIR})
if(TARGET zozu-replay)
  install(TARGETS zozu-replay RUNTIME DESTINATION ${ZV_INSTALL_GAMESDIR})
endif()

# --- Desktop entry ----------------------------------------------------------------------------
# Exec and TryExec name the program by its absolute path: games/ is not on every desktop
# session's PATH (a session started by systemd has none). The path depends on the prefix given
# at install time (`cmake --install --prefix`, or /usr under CPack), so the entry is written
# then. The copy in the build tree names the configured prefix; the tests validate it.
set(ZV_DESKTOP_IN ${ZV_PACKAGING_DIR}/${ZV_APP_ID}.desktop.in)
set(ZV_GAME_PATH ${CMAKE_INSTALL_PREFIX}/${ZV_INSTALL_GAMESDIR}/zozu-velko)
configure_file(${ZV_DESKTOP_IN} ${ZV_DIST_DIR}/${ZV_APP_ID}.desktop @ONLY)
install(CODE "
  # Written in a folder of its own that is removed afterwards, so that an install as root
  # leaves no root-owned file in the build tree.
  string(RANDOM LENGTH 12 stage_name)
  set(stage \"${ZV_DIST_DIR}/install-\${stage_name}\")
  set(ZV_GAME_PATH \"\${CMAKE_INSTALL_PREFIX}/${ZV_INSTALL_GAMESDIR}/zozu-velko\")
  configure_file(\"${ZV_DESKTOP_IN}\" \"\${stage}/${ZV_APP_ID}.desktop\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
       TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"\${stage}/${ZV_APP_ID}.desktop\")
  file(REMOVE_RECURSE \"\${stage}\")
")

# --- Icons ------------------------------------------------------------------------------------
# The hicolor icons are drawn by zozu-art from the same shape as the window icon, at each size
# rather than scaled from one picture, and committed (icons/ here), so that the build runs none
# of its own programs: a build without the host tools installs the same files. A test draws them
# again and compares the bytes.
foreach(size 16 32 48 256)
  install(FILES ${ZV_PACKAGING_DIR}/icons/${size}x${size}/zozu-velko.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# --- AppStream metadata -----------------------------------------------------------------------
set(ZV_METAINFO_IN ${ZV_PACKAGING_DIR}/${ZV_APP_ID}.metainfo.xml.in)
set(ZV_METAINFO_OUT ${ZV_DIST_DIR}/${ZV_APP_ID}.metainfo.xml)
include(${ZV_PACKAGING_DIR}/write_metainfo.cmake)
install(FILES ${ZV_METAINFO_OUT} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# --- Manual pages, licence and changelog --------------------------------------------------------
# Compressed with gzip -9n: the best compression Debian asks for, and no file name or time
# stamp in the header, so the same sources give the same bytes on every build.
find_program(ZV_GZIP gzip REQUIRED)
set(ZV_GZIPPED "")
# Adds a build step making `gz`, whose name ends in .gz, from the file `plain`.
function(zv_gzip plain gz)
  string(REGEX REPLACE "\\.gz$" "" copy ${gz})
  get_filename_component(dir ${gz} DIRECTORY)
  add_custom_command(OUTPUT ${gz}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND ${CMAKE_COMMAND} -E copy ${plain} ${copy}
                     COMMAND ${ZV_GZIP} -9nf ${copy}
                     DEPENDS ${plain}
                     COMMENT "Compressing ${gz}"
                     VERBATIM)
  set(ZV_GZIPPED ${ZV_GZIPPED} ${gz} PARENT_SCOPE)
endfunction()

set(ZV_MANUAL_PAGES zozu-velko)
if(TARGET zozu-replay)
  list(APPEND ZV_MANUAL_PAGES zozu-replay)
endif()
foreach(page IN LISTS ZV_MANUAL_PAGES)
  configure_file(${ZV_PACKAGING_DIR}/${page}.6.in ${ZV_DIST_DIR}/${page}.6 @ONLY)
  zv_gzip(${ZV_DIST_DIR}/${page}.6 ${ZV_DIST_DIR}/man6/${page}.6.gz)
  install(FILES ${ZV_DIST_DIR}/man6/${page}.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endforeach()

zv_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${ZV_DIST_DIR}/changelog.gz)
if(ZV_INSTALL_PACKAGE_DOCS)
  install(FILES ${ZV_DIST_DIR}/changelog.gz DESTINATION ${ZV_DOCDIR})
endif()

# The machine-readable copyright file quotes LICENSE and the font's notice word for word, each
# line indented and each blank line a lone "." as that format wants: from the line starting
# `first_words` to the end of the file, or to the end of the line holding `last_words`.
function(zv_dep5_text file first_words last_words out)
  file(READ ${file} text)
  string(FIND "${text}" "${first_words}" start)
  if(start LESS 0)
    message(FATAL_ERROR "${file} has no line starting '${first_words}'")
  endif()
  string(SUBSTRING "${text}" ${start} -1 text)
  if(last_words)
    string(FIND "${text}" "${last_words}" end)
    if(end LESS 0)
      message(FATAL_ERROR "${file} has no '${last_words}' after '${first_words}'")
    endif()
    string(LENGTH "${last_words}" length)
    math(EXPR end "${end} + ${length}")
    string(SUBSTRING "${text}" 0 ${end} text)
  endif()
  string(STRIP "${text}" text)
  # Twice: in a run of blank lines the matches overlap, so one pass marks every other line.
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
zv_dep5_text(${PROJECT_SOURCE_DIR}/LICENSE "Permission is hereby granted" "DEALINGS IN THE\nSOFTWARE."
             ZV_EXPAT_TEXT)
zv_dep5_text(${PROJECT_SOURCE_DIR}/src/draw/FONT-LICENSE "This Font Software is licensed" ""
             ZV_OFL_TEXT)
configure_file(${ZV_PACKAGING_DIR}/copyright.in ${ZV_DIST_DIR}/copyright @ONLY)
if(ZV_INSTALL_PACKAGE_DOCS)
  install(FILES ${ZV_DIST_DIR}/copyright DESTINATION ${ZV_DOCDIR})
endif()

add_custom_target(zv_dist ALL DEPENDS ${ZV_GZIPPED})

# --- The Debian package ----------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT ${zv_maintainer})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debug information; the package ships the program without it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${zv_maintainer})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
if(ZV_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZV_HOMEPAGE})
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents this long text as the control file wants it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Zozu Velko! is a small side-view platform game played with the keyboard
alone: walk with 6 and 4, glide up and down with the space bar and g, curl
into a ball with 2 and stop in the stance with e. Run fast enough and the
speed ring shows. It draws its own pixels into one fixed-size window on the
X11 or Wayland desktop.
.
The package also holds zozu-replay, which runs the same game from a script
without a window, for reproducing a game exactly and for making pictures.")
# dpkg-shlibdeps reads the libraries the program links (Xlib, libwayland-client, libdecor,
# libxkbcommon, libstdc++, libc) and names the packages that provide them, with the lowest
# versions the program needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libdecor loads its plugin at run time, so no library names it: without it the window has no
# title bar on a Wayland desktop whose compositor draws none (GNOME, weston).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libdecor-0-plugin-1-cairo)
include(${PROJECT_SOURCE_DIR}/packaging/CPackReproducible.cmake)
include(CPack)
