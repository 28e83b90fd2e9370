# CMake generated Testfile for 
# Source directory: /work/wt/lead/kavor_trading
# Build directory: /work/wt/lead/build-windows/kavor_trading
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
