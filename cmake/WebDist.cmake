# Builds the web front end (web/dist) when it is missing or older than its sources,
# so the native build always embeds a current front end.
#
# KORVEX_WEB_DIST_DIR embeds a front end built elsewhere instead (a folder holding
# index.html, e.g. one built against local stand-in services); web/dist is then neither
# built nor used. Give such a build its own build folder: the setting stays in its cache.
set(KORVEX_WEB_DIST_DIR "" CACHE PATH "Embed this already built front end instead of building web/dist")
if(KORVEX_WEB_DIST_DIR)
  get_filename_component(KORVEX_WEB_DIST "${KORVEX_WEB_DIST_DIR}" ABSOLUTE)
  if(NOT EXISTS "${KORVEX_WEB_DIST}/index.html")
    message(FATAL_ERROR "KORVEX_WEB_DIST_DIR: no index.html in ${KORVEX_WEB_DIST}")
  endif()
  message(STATUS "Embedding the front end of ${KORVEX_WEB_DIST}")
  # The packer's depfile names every file and folder, so a new build there is packed again.
  set(KORVEX_WEB_STAMP "${KORVEX_WEB_DIST}/index.html")
  add_custom_target(web_dist)
  return()
endif()

set(KORVEX_WEB_DIR "${PROJECT_SOURCE_DIR}/web")
set(KORVEX_WEB_DIST "${KORVEX_WEB_DIR}/dist")
file(GLOB_RECURSE KORVEX_WEB_SOURCES CONFIGURE_DEPENDS
  "${KORVEX_WEB_DIR}/src/*" "${KORVEX_WEB_DIR}/public/*")
list(APPEND KORVEX_WEB_SOURCES
  "${KORVEX_WEB_DIR}/index.html" "${KORVEX_WEB_DIR}/package.json" "${KORVEX_WEB_DIR}/package-lock.json"
  "${KORVEX_WEB_DIR}/vite.config.ts" "${KORVEX_WEB_DIR}/tsconfig.json")

set(KORVEX_WEB_STAMP "${PROJECT_BINARY_DIR}/web-dist.stamp")
add_custom_command(
  OUTPUT "${KORVEX_WEB_STAMP}"
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/build-web"
  COMMAND ${CMAKE_COMMAND} -E touch "${KORVEX_WEB_STAMP}"
  DEPENDS ${KORVEX_WEB_SOURCES}
  WORKING_DIRECTORY "${KORVEX_WEB_DIR}"
  COMMENT "Building the web front end (web/dist)"
  USES_TERMINAL
  VERBATIM)
add_custom_target(web_dist DEPENDS "${KORVEX_WEB_STAMP}")
