option(CORVANE_WARNINGS_AS_ERRORS "Stop the build at a warning" OFF)
set(CORVANE_SANITIZE "" CACHE STRING "Sanitizers to build with, such as address,undefined")

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_COMPILE_WARNING_AS_ERROR ${CORVANE_WARNINGS_AS_ERRORS})

# A member left out of an initialiser is an error, so that a record never goes out with a member
# that nobody set: a member that may be left out says so with a default of its own. GCC 12 reports
# overlapping copies and uninitialised reads that cannot happen inside std::string and
# std::optional.
add_compile_options(-Wall -Wextra -Wpedantic -Werror=missing-field-initializers
                    "$<$<CXX_COMPILER_ID:GNU>:-Wno-restrict;-Wno-maybe-uninitialized>")

add_compile_options(-fPIE -fstack-protector-strong -fstack-clash-protection)
add_link_options(-pie LINKER:-z,relro,-z,now,-z,noexecstack)

if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=${CORVANE_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -O1 -g1 -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${CORVANE_SANITIZE})
else()
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -ffunction-sections
                      -fdata-sections)
  # Loading and relocating libstdc++ would be most of an offline command's time.
  add_link_options(-static-libstdc++ -static-libgcc LINKER:--gc-sections,--as-needed
                   LINKER:--exclude-libs,ALL,-z,pack-relative-relocs)
  # libstdc++ needs only the rounding mode of libm, for reading floating-point numbers. Taking
  # those two functions from the archive spares loading libm at every start (0.1 ms).
  add_link_options(LINKER:--undefined=fegetround,--undefined=fesetround
                   LINKER:--push-state,-Bstatic,-lm,--pop-state)
endif()

find_program(CCACHE ccache)
if(CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
endif()
