# make install and make package (a Debian package that lintian passes).
#
# Both install the stripped programs, the manual pages gzip-compressed (as
# Debian's policy wants them and man reads them), and /usr/share/doc/qvrz with
# the README, an example SKIP.LST, the copyright and the changelog.
include(GNUInstallDirs)

set(QVRZ_MAINTAINER "Seed 239453d6 maintainers <maintainers@users.noreply.c-seed-239453d6.example>")
set(QVRZ_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/qvrz)

# Compressed copies in the build tree: gzip -n keeps no name or time stamp, so
# the package is the same from build to build.
function(qvrz_gzip SOURCE OUTPUT)
  add_custom_command(OUTPUT ${OUTPUT}
    COMMAND gzip -9nc ${SOURCE} > ${OUTPUT}
    DEPENDS ${SOURCE} VERBATIM)
endfunction()
set(QVRZ_GZ_DIR ${CMAKE_BINARY_DIR}/gz)
file(MAKE_DIRECTORY ${QVRZ_GZ_DIR})
qvrz_gzip(${CMAKE_SOURCE_DIR}/man/qvrz.1 ${QVRZ_GZ_DIR}/qvrz.1.gz)
qvrz_gzip(${CMAKE_SOURCE_DIR}/man/qvrz-board.1 ${QVRZ_GZ_DIR}/qvrz-board.1.gz)
qvrz_gzip(${CMAKE_SOURCE_DIR}/package/changelog ${QVRZ_GZ_DIR}/changelog.gz)
add_custom_target(compressed_docs ALL DEPENDS
  ${QVRZ_GZ_DIR}/qvrz.1.gz ${QVRZ_GZ_DIR}/qvrz-board.1.gz ${QVRZ_GZ_DIR}/changelog.gz)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS qvrz qvrz-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QVRZ_GZ_DIR}/qvrz.1.gz ${QVRZ_GZ_DIR}/qvrz-board.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md package/copyright ${QVRZ_GZ_DIR}/changelog.gz DESTINATION ${QVRZ_DOC_DIR})
install(FILES package/SKIP.LST DESTINATION ${QVRZ_DOC_DIR}/examples)

set(CPACK_PACKAGE_NAME qvrz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QVRZ_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QVRZ_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZModem file-transfer door for bulletin boards")
# The extended description; CPack puts the summary above it as the synopsis
# and indents every line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "qvrz moves files between a multi-node bulletin board and one caller with
the ZModem protocol: downloads from a list file, uploads into a directory,
with 32-bit CRCs, crash recovery and a skip list. While it runs it keeps the
node's status record, tells the other nodes to refresh, shows a status
window on the local console and appends one record per file to the node's
transfer log and to DSZLOG.

qvrz-board sets up the records the door reads and prints the files it writes.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
