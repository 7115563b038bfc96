# Every library the build uses, found once, each as one imported target that the areas link by name.
# The test and benchmark libraries are found only when those are built (BUILD_TESTING, QUILLORBIT_BENCH).

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(_quillorbit_pkg name)
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
endfunction()

# Base and engine.
_quillorbit_pkg(GLIB glib-2.0 gobject-2.0 gio-2.0)
_quillorbit_pkg(ICU icu-uc icu-i18n)
_quillorbit_pkg(CURL libcurl)
_quillorbit_pkg(OPENSSL openssl)
_quillorbit_pkg(LIBPNG libpng)
find_library(QUILLORBIT_WSLAY_LIBRARY wslay REQUIRED)
find_path(QUILLORBIT_WSLAY_INCLUDE_DIR wslay/wslay.h REQUIRED)
add_library(Quillorbit::wslay UNKNOWN IMPORTED GLOBAL)
set_target_properties(Quillorbit::wslay PROPERTIES
    IMPORTED_LOCATION ${QUILLORBIT_WSLAY_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${QUILLORBIT_WSLAY_INCLUDE_DIR})

# The shell: the settings' Secret Service, the web process extension's engine API and the program's toolkit.
_quillorbit_pkg(LIBSECRET libsecret-1)
_quillorbit_pkg(JSC javascriptcoregtk-4.1)
_quillorbit_pkg(WEB_EXTENSION webkit2gtk-web-extension-4.1)
_quillorbit_pkg(GTK gtk+-3.0)
_quillorbit_pkg(WEBKIT webkit2gtk-4.1)
_quillorbit_pkg(LIBSOUP libsoup-3.0)
_quillorbit_pkg(GIO_UNIX gio-unix-2.0)
_quillorbit_pkg(X11 x11 xext)
_quillorbit_pkg(EGL egl)

if(BUILD_TESTING)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(QUILLORBIT_BENCH)
    find_package(benchmark REQUIRED)
endif()
