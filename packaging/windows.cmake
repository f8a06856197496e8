# The Windows zip (cd build-win && cpack): the programs, a short readme and the copyright, in one
# folder named after the version.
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
