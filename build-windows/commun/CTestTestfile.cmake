# CMake generated Testfile for 
# Source directory: /work/wt/lead/commun
# Build directory: /work/wt/lead/build-windows/commun
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/lead/build-windows/commun/tests_commun_crypto[1]_include.cmake")
include("/work/wt/lead/build-windows/commun/tests_commun_execution[1]_include.cmake")
include("/work/wt/lead/build-windows/commun/tests_commun_fichiers[1]_include.cmake")
include("/work/wt/lead/build-windows/commun/tests_commun_journal[1]_include.cmake")
include("/work/wt/lead/build-windows/commun/tests_commun_json[1]_include.cmake")
include("/work/wt/lead/build-windows/commun/tests_commun_temps[1]_include.cmake")
include("/work/wt/lead/build-windows/commun/tests_commun_texte[1]_include.cmake")
