# CMake generated Testfile for 
# Source directory: /work/wt/lead
# Build directory: /work/wt/lead/build-windows
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("commun")
subdirs("plateforme")
subdirs("kavor_ia")
subdirs("kavor_trading")
subdirs("banc_essai")
subdirs("kavor_ia/tests")
subdirs("kavor_trading/tests")
