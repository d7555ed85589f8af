# Costs of single long GoogleTest tests (read by ctest after the discovered tests; a name that no
# longer exists is ignored). ctest starts the costliest first; gtest_discover_tests gives every test
# of a binary one cost, so without these a long one would start late and the run end on it alone.
set_tests_properties(
  [=[LauncherGui.HostileInputFromThePageGetsOneReplyEachAndTheLauncherKeepsRunning]=]
  PROPERTIES COST 2000)
set_tests_properties([=[BridgeMessage.GeneratedHostileMessagesNeverThrow]=]
  [=[UpdaterRestart.TheNewBuildIsInstalledStartedAndReportsItsVersion]=] PROPERTIES COST 1000)
