#pragma once
// Public header of the MT5 bridge module.

#include "bridge/commande.hpp"
#include "bridge/dossiers_donnees.hpp"
#include "bridge/dossiers_echange.hpp"
#include "bridge/enregistrements_blitz.hpp"
#include "bridge/enregistrements_indice_sniper.hpp"
#include "bridge/enregistrements_scalper.hpp"
