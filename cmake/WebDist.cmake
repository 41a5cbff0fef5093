# Builds the web front end (web/dist) when it is missing or older than its sources,
# so the native build always embeds a current front end.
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
