#pragma once
// Fake video site on loopback (HTTP): serves the results page "/results?search_query=..." from pages
// the test sets per query, and records every request it receives. Its address ("http://127.0.0.1:PORT")
// stands in for the site's address in the song search.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace banc_essai {

class FauxSiteVideo {
public:
    struct Page {
        std::string corps;
        std::string type_contenu = "text/html; charset=utf-8";
    };

    struct Requete {
        std::string chemin;        // "/results"
        std::string recherche;     // search_query, decoded
        std::string cible_brute;   // the request target as sent (path and query, still encoded)
        std::string agent;         // User-Agent
    };

    FauxSiteVideo();  // listens at once; throws std::runtime_error when it cannot
    ~FauxSiteVideo();
    FauxSiteVideo(const FauxSiteVideo&) = delete;
    FauxSiteVideo& operator=(const FauxSiteVideo&) = delete;

    std::string adresse() const;
    // The page served for a query (decoded); other queries get an empty page.
    void definir_page(const std::string& recherche, Page page);
    std::vector<Requete> requetes() const;

    // Page text with one result block per (id, title), as the scan expects them.
    static std::string page_de_resultats(const std::vector<std::pair<std::string, std::string>>& videos);

private:
    struct Etat;
    std::unique_ptr<Etat> etat_;
};

}  // namespace banc_essai
