# The compiler and linker flags of the project's own targets (each links zv_flags privately):
# warnings, and paths that do not depend on where the tree lies. Third-party code (GoogleTest,
# Google Benchmark) keeps its own. Included by the top-level CMakeLists.txt before any target
# is made.
add_library(zv_flags INTERFACE)
target_compile_options(zv_flags INTERFACE -Wall -Wextra $<$<BOOL:${ZV_WERROR}>:-Werror>)

# --- The same bytes from any checkout -----------------------------------------------------------
# Debug information and __FILE__ name the source tree "." and the build tree "build", whatever
# their paths: two checkouts of one commit build the same objects, hence the same build IDs.
# Where the build tree lies inside the source tree both maps match; the later one wins.
target_compile_options(zv_flags INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                                          -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
if(WIN32)
  # The link time in the exe's header is the release's time, not the clock's (GNU ld takes
  # SOURCE_DATE_EPOCH from its environment).
  set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK
               "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ZV_SOURCE_DATE_EPOCH}")
endif()
