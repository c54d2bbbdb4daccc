# Small libraries are linked statically. Large ones (libcurl, libsecret, libidn2) are loaded on first
# use, so the build needs only their headers. scripts/packages.txt names the Debian packages.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HEADERS REQUIRED fmt libcurl libidn2 libsecret-1 tomlplusplus)

add_library(corvane_dependencies INTERFACE)
target_include_directories(corvane_dependencies SYSTEM INTERFACE ${HEADERS_INCLUDE_DIRS})
target_link_libraries(corvane_dependencies INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

foreach(name nettle nghttp2 utf8proc yaml)
  find_library(${name}_library NAMES lib${name}.a ${name} REQUIRED)
  target_link_libraries(corvane_dependencies INTERFACE ${${name}_library})
endforeach()
