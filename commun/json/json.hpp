#pragma once
// Public header of the JSON module: strict reader (Lecteur, Document, analyser_valeur), record
// reader and writer driven by one table per record (enregistrement.hpp), compact writer
// (Ecrivain, ecrire) and the run-time value type Valeur.

#include "commun/json/document.hpp"
#include "commun/json/ecrivain.hpp"
#include "commun/json/enregistrement.hpp"
#include "commun/json/erreur.hpp"
#include "commun/json/lecteur.hpp"
#include "commun/json/valeur.hpp"
