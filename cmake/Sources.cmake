# Targets: build tools, generated sources, the core, the platform, the programs and the tests.
set(ZV_GEN ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZV_GEN})

# --- The label font, rasterised at build time -------------------------------------------------
find_package(Freetype REQUIRED)
find_file(ZV_FONT_FILE LiberationSans-Bold.ttf
          PATHS /usr/share/fonts/truetype/liberation2 /usr/share/fonts/truetype/liberation
          NO_DEFAULT_PATH)
if(NOT ZV_FONT_FILE)
  message(FATAL_ERROR "LiberationSans-Bold.ttf not found: install the fonts-liberation2 package")
endif()
add_executable(zv_font_bake tools/font_bake.cpp)
target_link_libraries(zv_font_bake PRIVATE Freetype::Freetype)
set_target_properties(zv_font_bake PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_command(OUTPUT ${ZV_GEN}/font_data.cpp
                   COMMAND zv_font_bake ${ZV_FONT_FILE} 13 ${ZV_GEN}/font_data.cpp
                   DEPENDS zv_font_bake ${ZV_FONT_FILE}
                   COMMENT "Rasterising the label font")

# --- The 18 pictures, embedded as byte arrays --------------------------------------------------
set(ZV_PICTURES picR0 picR1 picR2 picR3 picR4 picR5 picL0 picL1 picL2 picL3 picL4 picL5
                picGarvR1 picGarvL1 picSpare1 picSpare2 picPowerUp picGarvLife)
set(ZV_PICTURE_FILES "")
foreach(p ${ZV_PICTURES})
  list(APPEND ZV_PICTURE_FILES ${CMAKE_SOURCE_DIR}/assets/${p}.bmp)
endforeach()
string(REPLACE ";" "\\;" files_arg "${ZV_PICTURE_FILES}")
string(REPLACE ";" "\\;" names_arg "${ZV_PICTURES}")
add_custom_command(OUTPUT ${ZV_GEN}/embedded_pictures.cpp
                   COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ZV_GEN}/embedded_pictures.cpp
                           "-DFILES=${files_arg}" "-DNAMES=${names_arg}" -DNAMESPACE=zv
                           -DFUNCTION=embeddedPictureFiles
                           -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
                   DEPENDS ${ZV_PICTURE_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
                   COMMENT "Embedding the pictures")

# --- Core: scene, pictures, renderer, character logic, replay; standard library only ----------
add_library(zv_core STATIC
  src/scene/bmp.cpp
  src/scene/form1.cpp
  src/scene/icon.cpp
  src/scene/live_frame.cpp
  src/scene/pictures.cpp
  src/scene/render.cpp
  src/player/key_press.cpp
  src/player/pose.cpp
  src/player/tick.cpp
  src/replay/replay.cpp
  ${ZV_GEN}/embedded_pictures.cpp
  ${ZV_GEN}/font_data.cpp)
# src/core_guard comes first on the include path and holds SDL.h stand-ins that #error: an SDL
# include anywhere in the core fails to build.
target_include_directories(zv_core BEFORE PUBLIC ${CMAKE_SOURCE_DIR}/src/core_guard)
target_include_directories(zv_core PUBLIC ${CMAKE_SOURCE_DIR}/src)

# --- Programs ----------------------------------------------------------------------------------
add_executable(zozu-replay src/app/replay_main.cpp)
target_link_libraries(zozu-replay PRIVATE zv_core)

find_package(ZLIB REQUIRED)
add_library(zv_tools STATIC tools/art_source.cpp tools/png_write.cpp)
target_link_libraries(zv_tools PUBLIC zv_core PRIVATE ZLIB::ZLIB)
target_include_directories(zv_tools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
add_executable(zozu-art tools/art_tool.cpp)
target_link_libraries(zozu-art PRIVATE zv_tools)
set_target_properties(zozu-art PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

if(ZV_BUILD_GAME)
  find_package(SDL2 REQUIRED)
  find_package(X11 REQUIRED)
  # The only code that sees SDL. It does not get the core's guard directory: it includes core
  # headers by their src/ path only.
  add_library(zv_platform STATIC src/platform/platform_sdl.cpp)
  target_include_directories(zv_platform PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(zv_platform PRIVATE SDL2::SDL2 X11::X11)

  add_executable(zozu-velko src/app/game_main.cpp)
  target_link_libraries(zozu-velko PRIVATE zv_core zv_platform)
  include(cmake/Install.cmake)
endif()

if(ZV_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests)
  if(ZV_BUILD_GAME)
    add_subdirectory(packaging)
  endif()
endif()
if(ZV_BUILD_BENCHMARKS)
  add_subdirectory(bench)
endif()
if(ZV_FUZZ)
  add_subdirectory(fuzz)
endif()
