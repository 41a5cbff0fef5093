# cmake -DBUILD_DIR=<build> -DENTRY=<desktop entry> -DPROGRAM_DIR=<bin folder>
#       -DEXTENSION_FROM_PROGRAM=<extension folder, from the program's> -DEXTENSION_FILE=<name>
#       -P check-install.cmake
# Installs the build into a scratch prefix, then checks that the desktop entry's Icon= and Exec=
# name files that the installation holds, that the web process extension is in the folder the
# installed program looks in, and that the package depends on a CJK and an emoji font.
set(prefix "${BUILD_DIR}/packaging-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

file(STRINGS "${ENTRY}" icon_line REGEX "^Icon=")
file(STRINGS "${ENTRY}" exec_line REGEX "^Exec=")
string(REGEX REPLACE "^Icon=" "" icon "${icon_line}")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" program "${exec_line}")
get_filename_component(entry_name "${ENTRY}" NAME)
foreach(file IN ITEMS "share/applications/${entry_name}" "share/icons/hicolor/scalable/apps/${icon}.svg" "bin/${program}")
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file} (named by ${entry_name})")
  endif()
endforeach()

set(extension "${prefix}/${PROGRAM_DIR}/${EXTENSION_FROM_PROGRAM}/${EXTENSION_FILE}")
if(NOT EXISTS "${extension}")
  message(FATAL_ERROR "not installed where the program looks for it: ${extension}")
endif()

file(STRINGS "${BUILD_DIR}/CPackConfig.cmake" depends REGEX "CPACK_DEBIAN_PACKAGE_DEPENDS")
foreach(font IN ITEMS fonts-noto-cjk fonts-noto-color-emoji)
  if(NOT depends MATCHES "${font}")
    message(FATAL_ERROR "the package does not depend on ${font}: ${depends}")
  endif()
endforeach()
file(REMOVE_RECURSE "${prefix}")
message(STATUS "installed: ${icon}.svg, ${program}, ${entry_name}, ${EXTENSION_FILE}")
