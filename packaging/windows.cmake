# The Windows zip (cd build-win && cpack): the programs, a short readme and the copyright, in one
# folder named after the version. The installer (cmake --build build-win --target installer): the
# same files, installed as the build installs them, packed by NSIS (kelvaro.nsi.in).
configure_file(windows-readme.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE WIN32)
file(READ copyright copyright)
string(REPLACE "\n" "\r\n" copyright "${copyright}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright.txt "${copyright}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/copyright.txt
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kelvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME kelvaro-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

set(KELVARO_INSTALLER_STAGE ${CMAKE_CURRENT_BINARY_DIR}/installer-files)
set(KELVARO_INSTALLER ${PROJECT_BINARY_DIR}/kelvaro-${PROJECT_VERSION}-win64-setup.exe)
set(KELVARO_ICO ${PROJECT_BINARY_DIR}/ui/kelvaro.ico)
configure_file(kelvaro.nsi.in ${CMAKE_CURRENT_BINARY_DIR}/kelvaro.nsi @ONLY)
find_program(KELVARO_MAKENSIS makensis)
if(KELVARO_MAKENSIS)
  add_custom_target(
    installer
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${KELVARO_INSTALLER_STAGE}
    COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${KELVARO_INSTALLER_STAGE}
            --strip
    COMMAND ${KELVARO_MAKENSIS} -V2 ${CMAKE_CURRENT_BINARY_DIR}/kelvaro.nsi
    COMMENT "Making kelvaro-${PROJECT_VERSION}-win64-setup.exe"
    VERBATIM)
  add_dependencies(installer programs)
endif()
