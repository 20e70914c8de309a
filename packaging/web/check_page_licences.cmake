# Checks that the licences travel with the page: the page folder holds LICENSE.txt,
# FONT-LICENSE.txt and THIRD-PARTY-NOTICES.txt with the texts of the source tree's LICENSE,
# src/draw/FONT-LICENSE and src/web/THIRD-PARTY-NOTICES (the notices of emscripten's runtime and
# of the libraries linked into the .wasm), and every page in it that loads no script file of its
# own (a page made to be copied alone) holds every notice in itself.
# -DFOLDER=build-web/web -DSOURCE_DIR=...
set(problems "")
foreach(licence LICENSE src/draw/FONT-LICENSE src/web/THIRD-PARTY-NOTICES)
  get_filename_component(name ${licence} NAME)
  if(NOT EXISTS ${FOLDER}/${name}.txt)
    list(APPEND problems "${FOLDER} lacks ${name}.txt")
    continue()
  endif()
  file(READ ${FOLDER}/${name}.txt got)
  file(READ ${SOURCE_DIR}/${licence} want)
  if(NOT got STREQUAL want)
    list(APPEND problems "${FOLDER}/${name}.txt is not the text of ${licence}")
  endif()
endforeach()

# The words each notice must keep: the MIT notice with its copyright line, the font's
# copyright lines and the name of its licence, the copyright line of each third-party part
# (emscripten, musl) and the licence of LLVM's with its exceptions.
file(STRINGS ${SOURCE_DIR}/LICENSE mit_copyright REGEX "^Copyright " LIMIT_COUNT 1)
file(STRINGS ${SOURCE_DIR}/src/draw/FONT-LICENSE font_copyrights REGEX "^(Digitized data copyright|Copyright) \\(c\\)")
file(STRINGS ${SOURCE_DIR}/src/web/THIRD-PARTY-NOTICES third_party_copyrights REGEX "^Copyright ")
set(notices "${mit_copyright}" "Permission is hereby granted, free of charge"
            ${font_copyrights} "SIL Open Font License" ${third_party_copyrights}
            "Apache License" "Version 2.0, January 2004" "LLVM Exceptions to the Apache 2.0 License")
file(GLOB pages ${FOLDER}/*.html)
set(alone 0)
foreach(page IN LISTS pages)
  file(READ ${page} html)
  if(html MATCHES "<script[^>]* src=")
    continue()  # it needs the folder's other files, and the folder holds the licences
  endif()
  math(EXPR alone "${alone} + 1")
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${html}")
  foreach(words IN LISTS notices)
    string(REGEX REPLACE "[ \t\r\n]+" " " words "${words}")
    string(FIND "${flat}" "${words}" at)
    if(at LESS 0)
      list(APPEND problems "${page} stands alone but lacks \"${words}\"")
    endif()
  endforeach()
endforeach()
if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${FOLDER}: LICENSE.txt, FONT-LICENSE.txt and THIRD-PARTY-NOTICES.txt are there; "
               "${alone} page(s) stand alone, each with every notice")
