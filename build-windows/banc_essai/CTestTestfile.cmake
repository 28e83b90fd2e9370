# CMake generated Testfile for 
# Source directory: /work/wt/lead/banc_essai
# Build directory: /work/wt/lead/build-windows/banc_essai
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
