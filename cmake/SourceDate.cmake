# The date of this release: the trailer of the changelog's first entry, e.g.
#   " -- Zozu Velko! developers <no-address@zozu-velko.invalid>  Tue, 22 Dec 2026 05:30:00 +0000"
# It is the time every artefact carries (archive members, the Windows exe's link time, the
# manual pages, the AppStream release), so that the same sources give the same bytes whenever
# and wherever they are built.
#
# Included by the top-level CMakeLists.txt, it sets
#   ZV_RELEASE_DATE        YYYY-MM-DD of that trailer (the manual pages, AppStream)
#   ZV_SOURCE_DATE_EPOCH   SOURCE_DATE_EPOCH from the environment when it is set, else the
#                          trailer's time in seconds since 1970 (archives, the exe's header)
# Run as a script, it prints the trailer's time in seconds (scripts/release.sh exports it):
#   cmake -DCHANGELOG=packaging/changelog -P cmake/SourceDate.cmake

# zv_changelog_date(CHANGELOG OUT_DATE OUT_EPOCH): the first trailer's date and its time in
# seconds since 1970-01-01 00:00:00 UTC.
function(zv_changelog_date changelog out_date out_epoch)
  file(STRINGS ${changelog} trailer REGEX "^ -- " LIMIT_COUNT 1)
  set(date_re "([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])")
  set(time_re "([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])")
  if(NOT trailer MATCHES ">  [A-Z][a-z][a-z], ${date_re} ${time_re}$")
    message(FATAL_ERROR "${changelog}: no trailer line 'Name <address>  Day, DD Mon YYYY "
                        "hh:mm:ss +zzzz' in its first entry")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(month_name ${CMAKE_MATCH_2})
  set(year ${CMAKE_MATCH_3})
  set(hour ${CMAKE_MATCH_4})
  set(minute ${CMAKE_MATCH_5})
  set(second ${CMAKE_MATCH_6})
  set(zone_sign ${CMAKE_MATCH_7})
  set(zone_hours ${CMAKE_MATCH_8})
  set(zone_minutes ${CMAKE_MATCH_9})
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${month_name} month)
  if(month LESS 0)
    message(FATAL_ERROR "${changelog}: '${month_name}' in its first trailer is no month")
  endif()
  math(EXPR month "${month} + 1")

  # Days from 1970-01-01 to the date (proleptic Gregorian calendar), counted in eras of 400
  # years from 1 March 0000 so that the leap day ends a year.
  set(y ${year})
  if(month LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR day_of_year "(153 * (${month} + 9) + 2) / 5 + ${day} - 1")
  else()
    math(EXPR day_of_year "(153 * (${month} - 3) + 2) / 5 + ${day} - 1")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR year_of_era "${y} - ${era} * 400")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  # The trailer gives local time at the zone's offset: UTC is that time minus the offset.
  math(EXPR offset "${zone_sign}(${zone_hours} * 3600 + ${zone_minutes} * 60)")
  math(EXPR epoch "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 + ${second} - (${offset})")

  string(LENGTH "${day}" day_digits)
  if(day_digits EQUAL 1)
    set(day 0${day})
  endif()
  if(month LESS 10)
    set(month 0${month})
  endif()
  set(${out_date} ${year}-${month}-${day} PARENT_SCOPE)
  set(${out_epoch} ${epoch} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT CHANGELOG)
    message(FATAL_ERROR "usage: cmake -DCHANGELOG=packaging/changelog -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  zv_changelog_date(${CHANGELOG} date epoch)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${epoch})
  return()
endif()

zv_changelog_date(${PROJECT_SOURCE_DIR}/packaging/changelog ZV_RELEASE_DATE zv_changelog_epoch)
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', not a number of seconds")
  endif()
  set(ZV_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(ZV_SOURCE_DATE_EPOCH ${zv_changelog_epoch})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
