# CMake generated Testfile for 
# Source directory: /work/wt/lead/kavor_trading/tests
# Build directory: /work/wt/lead/build-windows/kavor_trading/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_aiguilleur_strategie[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_bout_en_bout[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_bridge[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_config[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_data[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_db[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_decodeur_mt5[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_ipc[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_journal_captures[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_kavor_step_demarreur[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_sauvegarde_parametre[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_scalper_demarreur[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_services_session[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_strategie_blitz[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_strategie_gold[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_strategie_grid[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_strategie_scalper[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_strategie_step[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_strategies_commun[1]_include.cmake")
include("/work/wt/lead/build-windows/kavor_trading/tests/tests_trading_verificateur_de_ea[1]_include.cmake")
