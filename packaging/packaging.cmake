# Installing the program as a desktop application (`cmake --install`) and its Debian package
# (`cpack` in the build folder): the program with its web process extension, the desktop entry that registers the korvex-site://
# link handler, and the product's icon under the name the entry gives (Icon=com.korvex.site).
include(GNUInstallDirs)

set(KORVEX_DESKTOP_ENTRY "${PROJECT_SOURCE_DIR}/packaging/com.korvex.site.desktop")
set(KORVEX_ICON_SOURCE "${PROJECT_SOURCE_DIR}/web/src/assets/app-icon.svg")

install(TARGETS korvex-site RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The web process extension, in the folder the program looks for beside its own (src/CMakeLists.txt).
install(TARGETS korvex_web_process LIBRARY DESTINATION "${KORVEX_WEB_EXTENSION_DIR}")
install(FILES "${KORVEX_DESKTOP_ENTRY}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${KORVEX_ICON_SOURCE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME com.korvex.site.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvex-site)
set(CPACK_PACKAGE_VERSION 0.1.1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KorVEX Site: brand storefront sites and the AI assistant of your enterprise")
set(CPACK_PACKAGE_CONTACT "KorVEX <support@korvex.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# fonts-noto-cjk: the interface is Chinese; without a CJK font every Chinese text is a row of boxes.
# fonts-noto-color-emoji: the interface draws emoji ("⏳", "👍", the chat export's headings); without
# an emoji font they are empty boxes too.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libgtk-3-0, libwebkit2gtk-4.1-0, libcurl4, libarchive13, libbrotli1, libicu72, libssl3, fonts-noto-cjk, fonts-noto-color-emoji")
include(CPack)

if(KORVEX_BUILD_TESTS)
  # Installs into a scratch folder and checks that the desktop entry's icon and program are there,
  # and the web process extension where the installed program looks for it.
  add_test(NAME packaging_install_names_its_icon
           COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${PROJECT_BINARY_DIR} -DENTRY=${KORVEX_DESKTOP_ENTRY}
                   -DPROGRAM_DIR=${CMAKE_INSTALL_BINDIR} -DEXTENSION_FROM_PROGRAM=${KORVEX_WEB_EXTENSION_FROM_PROGRAM}
                   -DEXTENSION_FILE=$<TARGET_FILE_NAME:korvex_web_process>
                   -P "${PROJECT_SOURCE_DIR}/packaging/check-install.cmake")
  set_tests_properties(packaging_install_names_its_icon PROPERTIES LABELS native)
endif()
