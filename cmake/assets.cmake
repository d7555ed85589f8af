# The application context (app/) and the page's assets: web/ is installed with `npm ci` and built
# with Vite at build time, then every output file is brotli-compressed into a generated source
# with a perfect-hash table over the paths.
set(VX_API_SERVER "https://api.vexmoor.com" CACHE STRING
  "Base address of the community API server (update feed, the page's connect-src)")
set(VX_COMMUNITY_DOMAIN "vexmoor.com" CACHE STRING
  "The community's domain; every subdomain may be reached by the page")
set(VX_UPDATE_PUBKEY_FILE "${PROJECT_SOURCE_DIR}/app/update_key.pub" CACHE FILEPATH
  "minisign public key that update packages must be signed with")
option(VX_DEV_SERVER "Load the page from its development server on port 5173" OFF)

find_program(VX_NPM npm REQUIRED)
set(VX_WEB ${PROJECT_SOURCE_DIR}/web)
set(VX_WEB_OUT ${CMAKE_BINARY_DIR}/web-dist)
# The stamp lives inside node_modules, so removing node_modules installs again.
set(VX_NPM_STAMP ${VX_WEB}/node_modules/.vx-npm-ci.stamp)
add_custom_command(OUTPUT ${VX_NPM_STAMP}
  COMMAND ${VX_NPM} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${VX_NPM_STAMP}
  WORKING_DIRECTORY ${VX_WEB}
  DEPENDS ${VX_WEB}/package.json ${VX_WEB}/package-lock.json ${VX_WEB}/.npmrc
  COMMENT "Installing the page's npm packages"
  VERBATIM)
file(GLOB_RECURSE VX_WEB_SOURCES CONFIGURE_DEPENDS ${VX_WEB}/src/* ${VX_WEB}/public/*)
set(VX_WEB_STAMP ${CMAKE_BINARY_DIR}/web-build.stamp)
add_custom_command(OUTPUT ${VX_WEB_STAMP}
  COMMAND ${VX_NPM} run build --silent -- --outDir ${VX_WEB_OUT} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${VX_WEB_STAMP}
  WORKING_DIRECTORY ${VX_WEB}
  DEPENDS ${VX_NPM_STAMP} ${VX_WEB_SOURCES} ${VX_WEB}/index.html ${VX_WEB}/vite.config.ts ${VX_WEB}/tsconfig.json
  COMMENT "Building the page"
  VERBATIM)
# The page needs nothing of the C++ code: its own target, with no target dependencies, lets the
# build start it at once instead of after the libraries the embedding target links.
add_custom_target(vx_page DEPENDS ${VX_WEB_STAMP})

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
target_compile_definitions(vx_app PRIVATE
  VX_API_SERVER="${VX_API_SERVER}" VX_COMMUNITY_DOMAIN="${VX_COMMUNITY_DOMAIN}"
  VX_UPDATE_PUBLIC_KEY="${VX_UPDATE_PUBLIC_KEY}")
if(VX_DEV_SERVER)
  target_compile_definitions(vx_app PRIVATE VX_DEV_SERVER)
endif()
