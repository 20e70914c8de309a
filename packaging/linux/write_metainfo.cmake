# Writes the AppStream metadata from its template. Included by Install.cmake when the
# build is configured, and run by a test with -P to check the screenshot form as well.
#
# Inputs: ZV_METAINFO_IN, ZV_METAINFO_OUT, ZV_APP_ID, PROJECT_VERSION, ZV_RELEASE_DATE,
# ZV_SCREENSHOT_URL (the web address of docs/window.png), ZV_HOMEPAGE and ZV_BUG_URL (the
# packager's, Install.cmake); each of the last three may be empty, and is then left out.
#
# AppStream takes a screenshot only by web address (appstreamcli rejects a file path or a
# file:// URL). Until the project publishes the picture somewhere, there is no true address to
# give, so without ZV_SCREENSHOT_URL the metadata lists no screenshot rather than a made-up one.
if(ZV_SCREENSHOT_URL)
  if(NOT ZV_SCREENSHOT_URL MATCHES "^https://[^ <>&\"]+$")
    message(FATAL_ERROR "ZV_SCREENSHOT_URL must be an https:// address, not '${ZV_SCREENSHOT_URL}'")
  endif()
  set(ZV_SCREENSHOTS "  <screenshots>
    <screenshot type=\"default\">
      <caption>The game window at start: the character, the ring counter and the lives panel</caption>
      <image type=\"source\" width=\"493\" height=\"390\">${ZV_SCREENSHOT_URL}</image>
    </screenshot>
  </screenshots>
")
else()
  set(ZV_SCREENSHOTS "")
endif()
set(ZV_URLS "")
if(ZV_HOMEPAGE)
  string(APPEND ZV_URLS "  <url type=\"homepage\">${ZV_HOMEPAGE}</url>\n")
endif()
# AppStream takes a web address only: a mailto: bug address stays in the manual page.
if(ZV_BUG_URL MATCHES "^https://")
  string(APPEND ZV_URLS "  <url type=\"bugtracker\">${ZV_BUG_URL}</url>\n")
endif()
configure_file(${ZV_METAINFO_IN} ${ZV_METAINFO_OUT} @ONLY)
