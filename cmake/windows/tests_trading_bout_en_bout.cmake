# Under wine every test of the run shares one wine server, which serves all their folder watches: with
# the other tests running beside it, a few of these 300 watches went a whole run without reporting a
# change (1 run in 6), where the same test alone never failed. It runs alone.
set_tests_properties(GrilleTest.ThreeHundredChartFoldersAreAllServed PROPERTIES RUN_SERIAL TRUE)
