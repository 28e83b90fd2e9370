#pragma once
// Song search on the video site: one blocking GET of the results page, then a scan for video ids
// and titles.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace cerveau_vocal {

struct ResultatVideo {
    std::string titre;
    std::string id;  // 11 characters of A-Z a-z 0-9 - _
    bool operator==(const ResultatVideo&) const = default;
};

// Fetches <adresse_site>/results?search_query=<form-encoded query> with a desktop browser's
// User-Agent, no proxy, TLS verified, within `delai` in all, and scans the body (read in the charset
// the response declares, UTF-8 when none, invalid sequences replaced). Any failure gives no result.
std::vector<ResultatVideo> rechercher_video(std::string_view adresse_site, std::string_view requete,
                                            std::chrono::milliseconds delai);

// Scans a results page: up to three (title, id) pairs, in page order, no id twice.
std::vector<ResultatVideo> extraire_resultats_video(std::string_view page);

// application/x-www-form-urlencoded form of a text: space as "+", A-Z a-z 0-9 - . _ * kept, every
// other byte as %XX.
std::string encoder_formulaire(std::string_view texte);

}  // namespace cerveau_vocal
