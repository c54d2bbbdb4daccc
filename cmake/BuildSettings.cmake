# What a distributor sets, with -D. The defaults are reserved names, so that an unconfigured build can
# never send a credential to a stranger. Origins have no port, path or trailing slash.

set(CORVANE_US_ORIGIN "https://us.corvane.example" CACHE STRING "Origin of the hosted US region")
set(CORVANE_EU_ORIGIN "https://eu.corvane.example" CACHE STRING "Origin of the hosted EU region")
set(CORVANE_US_GATEWAY_URL "https://gateway-us.corvane.example/proxy"
    CACHE STRING "AI Gateway of the hosted US region")
set(CORVANE_EU_GATEWAY_URL "https://gateway-eu.corvane.example/proxy"
    CACHE STRING "AI Gateway of the hosted EU region")
set(CORVANE_CREDENTIAL_PREFIX "crvn_v1_" CACHE STRING "Prefix of API keys and project tokens")
set(CORVANE_RELEASE_FEED "https://releases.corvane.example" CACHE STRING "Origin of the release feed")
set(CORVANE_WEB_SITE "https://corvane.example" CACHE STRING "Origin of the public web site")
set(CORVANE_PACKAGE_REPOSITORY "https://packages.marlwick.example"
    CACHE STRING "Repository of the collector's packages")
set(CORVANE_CODEX_PLUGIN_REPOSITORY "https://git.marlwick.example/skills.git"
    CACHE STRING "Git repository of the Codex plugin")
set(CORVANE_CODEX_PLUGIN_REVISION "0000000000000000000000000000000000000000"
    CACHE STRING "Commit of the Codex plugin")

foreach(origin CORVANE_US_ORIGIN CORVANE_EU_ORIGIN CORVANE_RELEASE_FEED CORVANE_WEB_SITE)
  if(NOT ${origin} MATCHES "^https://[^/:?#@]+$")
    message(FATAL_ERROR "${origin} must be an https origin without a port, path or trailing slash")
  endif()
endforeach()

configure_file(src/config/build_settings.h.in generated/config/build_settings.h @ONLY)
