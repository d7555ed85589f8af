# Tests of the framework, the application context and the launcher's desktop side.
# Headless: one binary of unit tests. GUI: the real launcher under Xvfb, driven through
# WebKitWebDriver and a test StatusNotifierWatcher on the private session bus.
file(GLOB VX_FRAMEWORK_TESTS CONFIGURE_DEPENDS framework/*_test.cpp app/*_test.cpp)
add_executable(vx_framework_tests ${VX_FRAMEWORK_TESTS})
target_link_libraries(vx_framework_tests PRIVATE vx_app vx_test_support GTest::gtest_main)
vx_precompile_reuse(vx_framework_tests vx_test_support)
# A unity build like vx_tests (app/ shares a group with framework/).
vx_unity_by_folder(vx_framework_tests 12 6)
set_target_properties(vx_framework_tests PROPERTIES CROSSCOMPILING_EMULATOR ${VX_LOOPBACK_ONLY})
gtest_discover_tests(vx_framework_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
if(VX_TEST_BUILD)
  target_compile_definitions(vx_framework_tests PRIVATE VX_TEST_BUILD)
endif()
# A stand-in launcher build that updates and restarts itself (the self-update's restart test).
add_executable(update_host programs/update_host/update_host.cpp)
target_link_libraries(update_host PRIVATE vx_framework vx_shell_core)
vx_precompile_reuse(update_host vx_launcher_lib)
add_dependencies(vx_framework_tests update_host)
add_dependencies(vx_framework_tests stand_in_launcher)
target_compile_definitions(vx_framework_tests PRIVATE VX_UPDATE_HOST_BINARY="$<TARGET_FILE:update_host>"
  VX_STAND_IN_LAUNCHER="$<TARGET_FILE:stand_in_launcher>")

if(VX_TEST_BUILD)
  pkg_check_modules(VX_GUI_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  file(GLOB VX_GUI_TEST_SOURCES CONFIGURE_DEPENDS gui/*.cpp)
  add_executable(vx_gui_tests ${VX_GUI_TEST_SOURCES})
  target_link_libraries(vx_gui_tests PRIVATE vx_test_support PkgConfig::GIO PkgConfig::VX_GUI_HTTPLIB GTest::gtest_main)
  target_compile_definitions(vx_gui_tests PRIVATE VX_LAUNCHER_PATH="$<TARGET_FILE:vx-launcher>"
    VX_RECORD_CALLS_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/record-calls.js")
  add_dependencies(vx_gui_tests vx-launcher)
  vx_precompile_reuse(vx_gui_tests vx_test_support)
  # Each GUI test starts its own display and session bus (gui_support.h), so they run side by
  # side, where only loopback is reachable (the "emulator" is the command every test and the
  # discovery run under). The long ones start first.
  set_target_properties(vx_gui_tests PROPERTIES CROSSCOMPILING_EMULATOR ${VX_LOOPBACK_ONLY})
  gtest_discover_tests(vx_gui_tests DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600 LABELS gui COST 1000)
endif()
