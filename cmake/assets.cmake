# The application context (app/) and the page's assets: web/ is installed with `npm ci` and built
# with Vite at build time, then every output file is brotli-compressed into a generated source
# with a perfect-hash table over the paths.
# The addresses the page talks to. Each goes to the page's build (VITE_API_BASE, VITE_UPDATE_HOST,
# VITE_SITE_HOST) and to the application context (the policy's connect-src, the web view's
# cross-origin allow-list, the update feed).
set(VX_API_BASE "https://api.vexmoor.com/api/v2" CACHE STRING
  "The community API's base address with its /api/v2 path (sign-in, channels, update feed)")
set(VX_UPDATE_HOST "https://updates.vexmoor.net" CACHE STRING
  "The update server that serves the channel manifests under /updater")
set(VX_SITE_HOST "https://vexmoor.com" CACHE STRING "The community's website")
set(VX_GAME_LOGIN_HOST "login.vexmoor.com" CACHE STRING
  "The game login server's host name that the page's network test pings when the launcher configuration names none")
set(VX_COMMUNITY_DOMAIN "vexmoor.com" CACHE STRING
  "The community's domain; every subdomain may be reached by the page")
foreach(setting VX_API_BASE VX_UPDATE_HOST VX_SITE_HOST)
  if(NOT ${setting} MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$")
    message(FATAL_ERROR "${setting} must be an https address without query: ${${setting}}")
  endif()
endforeach()
if(NOT VX_GAME_LOGIN_HOST MATCHES "^[A-Za-z0-9][A-Za-z0-9.-]*$")
  message(FATAL_ERROR "VX_GAME_LOGIN_HOST must be a host name: ${VX_GAME_LOGIN_HOST}")
endif()
string(REGEX MATCH "^https://[^/]+" VX_API_ORIGIN "${VX_API_BASE}")
string(REGEX MATCH "^https://[^/]+" VX_UPDATE_ORIGIN "${VX_UPDATE_HOST}")
string(REGEX MATCH "^https://[^/]+" VX_SITE_ORIGIN "${VX_SITE_HOST}")
string(REGEX REPLACE "/$" "" VX_API_BASE_TRIMMED "${VX_API_BASE}")
set(VX_UPDATE_PUBKEY_FILE "${PROJECT_SOURCE_DIR}/app/update_key.pub" CACHE FILEPATH
  "minisign public key that update packages must be signed with")
option(VX_DEV_SERVER "Load the page from its development server on port 5173" OFF)

find_program(VX_NPM npm REQUIRED)
# Installs the npm packages of the package in `dir` (`npm ci`) whenever its package files change;
# sets `stamp_var` to the file the install leaves. The stamp lives inside node_modules, so
# removing node_modules installs again.
function(vx_npm_ci dir stamp_var comment)
  set(stamp ${dir}/node_modules/.vx-npm-ci.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${VX_NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${dir}
    DEPENDS ${dir}/package.json ${dir}/package-lock.json ${dir}/.npmrc
    COMMENT "${comment}"
    VERBATIM)
  set(${stamp_var} ${stamp} PARENT_SCOPE)
endfunction()

set(VX_WEB ${PROJECT_SOURCE_DIR}/web)
set(VX_WEB_OUT ${CMAKE_BINARY_DIR}/web-dist)
vx_npm_ci(${VX_WEB} VX_NPM_STAMP "Installing the page's npm packages")
file(GLOB_RECURSE VX_WEB_SOURCES CONFIGURE_DEPENDS ${VX_WEB}/src/* ${VX_WEB}/public/*)
set(VX_WEB_STAMP ${CMAKE_BINARY_DIR}/web-build.stamp)
# Rewritten only when a setting changes, so the page is rebuilt exactly then.
set(VX_WEB_SETTINGS ${CMAKE_BINARY_DIR}/web-settings.env)
file(CONFIGURE OUTPUT ${VX_WEB_SETTINGS} CONTENT
  "VITE_API_BASE=${VX_API_BASE_TRIMMED}\nVITE_UPDATE_HOST=${VX_UPDATE_ORIGIN}\nVITE_SITE_HOST=${VX_SITE_ORIGIN}\nVITE_GAME_LOGIN_HOST=${VX_GAME_LOGIN_HOST}\n")
add_custom_command(OUTPUT ${VX_WEB_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env VITE_API_BASE=${VX_API_BASE_TRIMMED}
    VITE_UPDATE_HOST=${VX_UPDATE_ORIGIN} VITE_SITE_HOST=${VX_SITE_ORIGIN} VITE_GAME_LOGIN_HOST=${VX_GAME_LOGIN_HOST}
    ${VX_NPM} run build --silent -- --outDir ${VX_WEB_OUT} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${VX_WEB_STAMP}
  WORKING_DIRECTORY ${VX_WEB}
  DEPENDS ${VX_NPM_STAMP} ${VX_WEB_SOURCES} ${VX_WEB}/index.html ${VX_WEB}/vite.config.ts ${VX_WEB}/tsconfig.json
    ${VX_WEB_SETTINGS}
  COMMENT "Building the page"
  VERBATIM)
# The page needs nothing of the C++ code: its own target, with no target dependencies, lets the
# build start it at once instead of after the libraries the embedding target links.
add_custom_target(vx_page DEPENDS ${VX_WEB_STAMP})

if(VX_TEST_BUILD)
  # The page's linter (`npm run lint` in web/, run by the test command) has packages of its own.
  vx_npm_ci(${VX_WEB}/lint VX_LINT_NPM_STAMP "Installing the page linter's npm packages")
  add_custom_target(vx_page_lint_packages ALL DEPENDS ${VX_LINT_NPM_STAMP})
endif()

add_executable(vx_embed_assets app/tools/embed_assets.cpp src/framework/perfect_hash.cpp src/framework/assets.cpp)
target_include_directories(vx_embed_assets PRIVATE src)
target_link_libraries(vx_embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

set(VX_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/generated/app/app_assets.cpp)
add_custom_command(OUTPUT ${VX_ASSETS_SOURCE}
  COMMAND vx_embed_assets ${VX_WEB_OUT} ${VX_ASSETS_SOURCE}
  DEPENDS vx_embed_assets vx_page ${VX_WEB_STAMP}
  COMMENT "Embedding the page's assets"
  VERBATIM)

execute_process(COMMAND base64 -w0 ${VX_UPDATE_PUBKEY_FILE}
  OUTPUT_VARIABLE VX_UPDATE_PUBLIC_KEY OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VX_UPDATE_PUBKEY_FILE})

add_library(vx_app STATIC app/context.cpp app/icon.cpp app/permissions.cpp ${VX_ASSETS_SOURCE})
target_include_directories(vx_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vx_app PUBLIC vx_framework)
vx_precompile_reuse(vx_app vx_launcher_lib)
# The generated table of the page's assets is large data; the common headers do not help it.
set_source_files_properties(${VX_ASSETS_SOURCE} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
target_compile_definitions(vx_app PRIVATE
  VX_API_BASE="${VX_API_BASE_TRIMMED}" VX_API_ORIGIN="${VX_API_ORIGIN}"
  VX_UPDATE_HOST="${VX_UPDATE_ORIGIN}" VX_SITE_HOST="${VX_SITE_ORIGIN}"
  VX_COMMUNITY_DOMAIN="${VX_COMMUNITY_DOMAIN}" VX_UPDATE_PUBLIC_KEY="${VX_UPDATE_PUBLIC_KEY}")
# The launcher's own channel-manifest requests go to the same update server as the page's.
target_compile_definitions(vx_launcher_lib PUBLIC VX_UPDATE_HOST="${VX_UPDATE_ORIGIN}")
if(VX_DEV_SERVER)
  target_compile_definitions(vx_app PRIVATE VX_DEV_SERVER)
  # The development server, started with the same settings the embedded build gets.
  add_custom_target(web-dev
    COMMAND ${CMAKE_COMMAND} -E env VITE_API_BASE=${VX_API_BASE_TRIMMED}
      VITE_UPDATE_HOST=${VX_UPDATE_ORIGIN} VITE_SITE_HOST=${VX_SITE_ORIGIN}
      VITE_GAME_LOGIN_HOST=${VX_GAME_LOGIN_HOST} ${VX_NPM} run dev
    WORKING_DIRECTORY ${VX_WEB} DEPENDS ${VX_NPM_STAMP} USES_TERMINAL VERBATIM)
endif()
