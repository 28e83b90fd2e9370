# CMake generated Testfile for 
# Source directory: /work/wt/lead/plateforme
# Build directory: /work/wt/lead/build-windows/plateforme
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/lead/build-windows/plateforme/tests_plateforme_peripheriques[1]_include.cmake")
include("/work/wt/lead/build-windows/plateforme/tests_plateforme_surveillance[1]_include.cmake")
include("/work/wt/lead/build-windows/plateforme/tests_plateforme_systeme[1]_include.cmake")
include("/work/wt/lead/build-windows/plateforme/tests_plateforme_tube[1]_include.cmake")
