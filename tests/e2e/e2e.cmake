# The fake community API server's own tests, and the page end to end in the real launcher
# (one ctest entry per *.test.mjs file; the launcher runs under the display and session bus that
# scripts/test.sh gives ctest).
find_program(VX_NODE node REQUIRED)
set(VX_FAKE_API_DIR ${PROJECT_SOURCE_DIR}/tests/support/fake-api)
add_test(NAME fake_api_server COMMAND ${VX_LOOPBACK_ONLY} ${VX_NODE} --test
  WORKING_DIRECTORY ${VX_FAKE_API_DIR})
set_tests_properties(fake_api_server PROPERTIES TIMEOUT 120)

if(VX_TEST_BUILD)
  set(VX_E2E_DIR ${PROJECT_SOURCE_DIR}/tests/e2e)
  vx_npm_ci(${VX_E2E_DIR} VX_E2E_NPM_STAMP "Installing the end-to-end tests' npm packages")
  add_custom_target(vx_e2e_packages ALL DEPENDS ${VX_E2E_NPM_STAMP})

  file(GLOB VX_E2E_TESTS CONFIGURE_DEPENDS ${VX_E2E_DIR}/*.test.mjs)
  foreach(file ${VX_E2E_TESTS})
    get_filename_component(name ${file} NAME_WE)
    # Each suite has its own display, session bus, folders and fake servers (harness.mjs), so the
    # suites run side by side, where only loopback is reachable. They are the longest tests:
    # they start first.
    add_test(NAME page_e2e.${name}
      COMMAND ${VX_LOOPBACK_ONLY}
        ${VX_NODE} --test --test-concurrency=1 --test-force-exit ${file}
      WORKING_DIRECTORY ${VX_E2E_DIR})
    set_tests_properties(page_e2e.${name} PROPERTIES
      ENVIRONMENT "VX_LAUNCHER=$<TARGET_FILE:vx-launcher>;VX_TEST_CLIENT=$<TARGET_FILE:test_client>"
      LABELS "gui;e2e" TIMEOUT 1200 COST 2000)
  endforeach()
endif()
