# SPDX-License-Identifier: MIT
# The Debian package: cmake --build <dir> --target package writes
# pictorva_<version>_amd64.deb into <dir>. Its library dependencies come from
# dpkg-shlibdeps (dpkg-dev, file); what Qt loads at run time as plugins
# cannot be found that way and is named here.
include(GNUInstallDirs)

# Debian looks for the licence as the package's copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pictorva
        RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pictorva)
set(CPACK_PACKAGE_VENDOR "The Pictorva developers")
set(CPACK_PACKAGE_CONTACT "The Pictorva developers <developers@pictorva.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://pictorva.example.org/)

# Debian's changelog for a native package: one entry for the version of
# project(), dated its release day. gzip -n: no name or time in the header,
# so the same sources give the same package.
execute_process(COMMAND date -u -R -d "${PICTORVA_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE pictorva_changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in debian/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/debian/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pictorva)
# What lintian reports and is meant as it is; each line's reason is beside it.
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME pictorva)

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "save the pictures of web sites")
# Debian shows each line indented by one space, within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Pictorva walks a whole site page by page from a start address, reads a list\n"
    "of single pages, or fetches the results of an image search, and saves every\n"
    "picture of the chosen kinds it meets. An interrupted site walk resumes where\n"
    "it stopped. pictorva is the window program, pictorva-cli runs the same tasks\n"
    "without a window.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SVG icon engine and picture reader, the display plugins (xcb, wayland).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-qpa-plugins")
# The texts in the code are Chinese (so are many pages' names): without a CJK
# font they are boxes. Qt's own dialogs speak Chinese with its translations;
# the program's English texts are built in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")

set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/")

include(CPack)
