# CMake generated Testfile for 
# Source directory: /work/wt/lead/kavor_ia/tests
# Build directory: /work/wt/lead/build-windows/kavor_ia/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/lead/build-windows/kavor_ia/tests/tests_ia_authentification[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_ia/tests/tests_ia_cerveau_vocal[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_ia/tests/tests_ia_coffre_session[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_ia/tests/tests_ia_config[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_ia/tests/tests_ia_empreinte_materielle[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_ia/tests/tests_ia_hote[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_ia/tests/tests_ia_liaison_page_connexion[1]_include.cmake")
