#pragma once
// Skips a test that cannot hold under wine, with the reason shown in the test's output.

#include <gtest/gtest.h>

#include "plateforme/systeme_hote.hpp"

#define KAVOR_SAUTER_SOUS_WINE(raison)                                 \
    do {                                                               \
        if (::plateforme::sous_wine()) GTEST_SKIP() << "sous wine : " << (raison); \
    } while (false)
