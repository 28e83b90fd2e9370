if(EXISTS "/work/wt/lead/build-windows/bin/tests_trading_sauvegarde_parametre.exe")
  if(NOT EXISTS "/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_sauvegarde_parametre[1]_tests.cmake" OR
     NOT "/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_sauvegarde_parametre[1]_tests.cmake" IS_NEWER_THAN "/work/wt/lead/build-windows/bin/tests_trading_sauvegarde_parametre.exe" OR
     NOT "/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_sauvegarde_parametre[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/work/wt/lead/build-windows/bin/tests_trading_sauvegarde_parametre.exe]==]
      TEST_EXECUTOR [==[/work/wt/lead/scripts/windows/sous_wine]==]
      TEST_WORKING_DIR [==[/work/wt/lead/build-windows/kavor_trading/tests]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[TIMEOUT;300]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[tests_trading_sauvegarde_parametre_TESTS]==]
      CTEST_FILE [==[/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_sauvegarde_parametre[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[120]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_sauvegarde_parametre[1]_tests.cmake")
else()
  add_test(tests_trading_sauvegarde_parametre_NOT_BUILT tests_trading_sauvegarde_parametre_NOT_BUILT)
endif()
