# The version said once: the packages' changelogs and recipe and the manuals' headers must
# give project()'s VERSION. Run as a test: cmake -DVERSION=... -DSOURCE_DIR=... -P this file.
set(places
  "debian/changelog|^morvane \\(([^)-]+)"
  "rpm/morvane.spec|\nVersion:[ \t]+([^ \t\n]+)"
  "doc/morvane.8|\"Morvane ([^\"]+)\""
  "doc/morvane-check.1|\"Morvane ([^\"]+)\""
  "doc/Morvane.INI.5|\"Morvane ([^\"]+)\""
  "doc/morvane.8|OS/2 Morvane Version ([0-9.]+)")
set(failed FALSE)
foreach(place ${places})
  string(REPLACE "|" ";" parts "${place}")
  list(GET parts 0 file)
  list(GET parts 1 pattern)
  if(NOT EXISTS "${SOURCE_DIR}/${file}")
    message(SEND_ERROR "${file}: missing")
    set(failed TRUE)
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${file}" text)
  if(NOT text MATCHES "${pattern}")
    message(SEND_ERROR "${file}: no version found")
    set(failed TRUE)
  elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(SEND_ERROR "${file} gives version ${CMAKE_MATCH_1}, the project ${VERSION}")
    set(failed TRUE)
  else()
    message(STATUS "${file}: ${CMAKE_MATCH_1}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the version is not the same everywhere")
endif()
