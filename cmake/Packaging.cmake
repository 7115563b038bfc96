# The Debian package (cpack -G DEB): everything the install rules put under the prefix, installed
# under /usr, with its dependencies worked out from the shared libraries the program and its web
# process extension link to.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillorbit)
set(CPACK_PACKAGE_VERSION ${QUILLORBIT_PRODUCT_VERSION})
set(CPACK_PACKAGE_VENDOR Quillorbit)
set(CPACK_PACKAGE_CONTACT "Quillorbit <client@${QUILLORBIT_SERVICE_DOMAIN}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Quillorbit bullet-comment service")
set(CPACK_PACKAGE_DESCRIPTION "The service's live comments fly across transparent, always-on-top
windows on the screens the user picks; every comment shown is acknowledged
back to the service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
