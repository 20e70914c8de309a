# Installation and packaging: the game, its desktop entry and hicolor icons, and the .deb CPack makes.
#
# `cmake --install build` puts the game under CMAKE_INSTALL_PREFIX (default /usr/local);
# `cpack -G DEB` in build/ makes build/zozu-velko_<version>_<arch>.deb, installed under /usr.

install(TARGETS zozu-velko RUNTIME DESTINATION bin)
if(TARGET zozu-velko-sdl)
  # The SDL backend's module, at the place the game looks for it: ../lib/zozu-velko from bin/.
  install(TARGETS zozu-velko-sdl LIBRARY DESTINATION lib/zozu-velko)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zozu-velko.desktop DESTINATION share/applications)

# The hicolor icons are drawn by zozu-art from the same shape as the window icon, at each size
# rather than scaled from one picture.
set(ZV_ICON_SIZES 16 32 48 256)
set(ZV_ICON_FILES "")
foreach(size IN LISTS ZV_ICON_SIZES)
  set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/zozu-velko.png)
  add_custom_command(OUTPUT ${icon}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
                     COMMAND zozu-art icon ${size} ${icon}
                     DEPENDS zozu-art
                     COMMENT "Drawing the ${size}x${size} program icon")
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  list(APPEND ZV_ICON_FILES ${icon})
endforeach()
add_custom_target(zv_icons ALL DEPENDS ${ZV_ICON_FILES})

# --- The Debian package ----------------------------------------------------------------------
set(ZV_PACKAGE_MAINTAINER "Zozu Velko developers <zozu-velko@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zozu-velko)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zozu Velko developers")
set(CPACK_PACKAGE_CONTACT ${ZV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debug information; the package ships the program without it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents this long text as the control file wants it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Zozu Velko! is a small side-view platform game played with the keyboard
alone: walk with 6 and 4, glide up and down with the space bar and g, curl
into a ball with 2 and stop in the stance with e. Run fast enough and the
speed ring shows. It draws its own pixels into one fixed-size window on the
X11 desktop.")
# dpkg-shlibdeps reads the libraries the program links (SDL2, libstdc++, libc) and names the
# packages that provide them, with the lowest versions the program needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
