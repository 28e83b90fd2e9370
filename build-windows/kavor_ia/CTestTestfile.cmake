# CMake generated Testfile for 
# Source directory: /work/wt/lead/kavor_ia
# Build directory: /work/wt/lead/build-windows/kavor_ia
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
