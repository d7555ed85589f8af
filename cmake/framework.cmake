# Our desktop web-view framework (GTK3 + WebKitGTK 4.1, tray over D-Bus), the application context
# with the embedded page, and the vx-launcher executable.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(DBUSMENU REQUIRED IMPORTED_TARGET dbusmenu-glib-0.4)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

# The platform layer opens paths and addresses with the desktop's default handler through GIO.
target_link_libraries(vx_platform PUBLIC PkgConfig::GIO)

vx_glob(VX_FRAMEWORK_SOURCES src/framework/*.cpp)
add_library(vx_framework STATIC ${VX_FRAMEWORK_SOURCES})
target_link_libraries(vx_framework PUBLIC
  vx_launcher_lib PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::DBUSMENU PkgConfig::GIO)
vx_precompile(vx_framework <webkit2/webkit2.h>)
vx_unity_by_folder(vx_framework 12)
if(VX_TEST_BUILD)
  # Web-view automation and the first-paint report exist only in test builds.
  target_compile_definitions(vx_framework PRIVATE VX_TEST_BUILD)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/assets.cmake)

# The launcher's start-up and window handling on top of the framework.
vx_glob(VX_SHELL_SOURCES src/shell/*.cpp)
list(REMOVE_ITEM VX_SHELL_SOURCES ${PROJECT_SOURCE_DIR}/src/shell/main.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/shared_state.cpp)
add_library(vx_shell STATIC ${VX_SHELL_SOURCES})
target_link_libraries(vx_shell PUBLIC vx_app vx_framework vx_shell_core)
vx_precompile_reuse(vx_shell vx_launcher_lib)

add_executable(vx-launcher src/shell/main.cpp)
target_link_libraries(vx-launcher PRIVATE vx_shell)
