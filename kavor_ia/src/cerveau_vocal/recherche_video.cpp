/*
 * Finds songs by fetching a results page with libcurl and scanning its text for fixed markers,
 * without parsing the JSON in it. The search encodes the query into the address, gathers the body
 * in a string, converts it to UTF-8 by the declared charset and hands it to the scan. Encoding and
 * scanning touch no network and keep no state; the one thing shared between calls is libcurl's
 * one-time global set-up. A failed transfer and a page without matches both come back as an empty
 * vector.
 */
#include "cerveau_vocal/recherche_video.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "commun/texte/conversion.hpp"

namespace cerveau_vocal {

namespace {

constexpr std::string_view agent_navigateur =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";
// Both markers are matched byte for byte, so a page with a space after the colon would give no
// result.
constexpr std::string_view marque_id = "\"videoId\":\"";
constexpr std::string_view marque_titre = "\"text\":\"";
constexpr std::size_t longueur_id = 11;
// Bytes after an id in which the whole title marker must lie; the title itself may run past them.
constexpr std::size_t fenetre_titre = 500;
constexpr std::size_t resultats_maximum = 3;

bool caractere_id(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

struct LibererCurl {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LibererListe {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl may call this many times for one body, hence the append; returning any count other than
// the bytes received would abort the transfer.
std::size_t recevoir(char* donnees, std::size_t taille, std::size_t nombre, void* corps) {
    static_cast<std::string*>(corps)->append(donnees, taille * nombre);
    return taille * nombre;
}

// "text/html; charset=ISO-8859-1" -> "ISO-8859-1"; empty when none is declared.
std::string jeu_declare(const char* type_contenu) {
    // libcurl gives a null pointer when the response has no Content-Type.
    if (type_contenu == nullptr) return {};
    std::string type(type_contenu);
    std::string minuscule = type;
    // Only the search uses the lower-case copy. It has the same length, so the position found also
    // fits the original, from which the charset is cut with its case kept.
    std::transform(minuscule.begin(), minuscule.end(), minuscule.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
    const auto position = minuscule.find("charset=");
    if (position == std::string::npos) return {};
    std::string jeu = type.substr(position + 8);
    jeu = jeu.substr(0, jeu.find(';'));
    std::erase(jeu, '"');
    std::erase(jeu, ' ');
    return jeu;
}

}  // namespace

std::string encoder_formulaire(std::string_view texte) {
    static constexpr char chiffres[] = "0123456789ABCDEF";
    std::string sortie;
    // Three bytes out per byte in is the worst case, so the string never grows again.
    sortie.reserve(texte.size() * 3);
    // Unsigned bytes keep the shift below within 0 to 15 for non-ASCII text: "é" in UTF-8 is C3 A9
    // and becomes %C3%A9.
    for (unsigned char c : texte) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '*') {
            sortie.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            sortie.push_back('+');
        } else {
            sortie.push_back('%');
            sortie.push_back(chiffres[c >> 4]);
            sortie.push_back(chiffres[c & 0x0F]);
        }
    }
    return sortie;
}

std::vector<ResultatVideo> extraire_resultats_video(std::string_view page) {
    std::vector<ResultatVideo> resultats;
    std::size_t curseur = 0;
    while (resultats.size() < resultats_maximum) {
        const std::size_t marque = page.find(marque_id, curseur);
        if (marque == std::string_view::npos) break;
        const std::size_t debut_id = marque + marque_id.size();
        // Stops unless at least one byte follows the id; later markers would have even less room.
        if (debut_id + longueur_id >= page.size()) break;
        const std::string_view id = page.substr(debut_id, longueur_id);
        const std::size_t fin_id = debut_id + longueur_id;
        // Moved on before the checks, so that each "continue" below resumes after this id instead
        // of finding it again forever.
        curseur = fin_id;

        if (!std::all_of(id.begin(), id.end(), caractere_id)) continue;
        // Compares with accepted results only: an id passed over for want of a title can still be
        // taken at a later occurrence.
        if (std::any_of(resultats.begin(), resultats.end(), [&](const ResultatVideo& r) { return r.id == id; })) continue;

        const std::string_view fenetre = page.substr(fin_id, fenetre_titre);
        const std::size_t titre_dans_fenetre = fenetre.find(marque_titre);
        if (titre_dans_fenetre == std::string_view::npos) continue;
        const std::size_t debut_titre = fin_id + titre_dans_fenetre + marque_titre.size();
        const std::size_t fin_titre = page.find('"', debut_titre);
        if (fin_titre == std::string_view::npos) continue;
        const std::string_view titre = page.substr(debut_titre, fin_titre - debut_titre);
        if (titre.size() < 5 || titre.starts_with("http")) continue;
        resultats.push_back({std::string(titre), std::string(id)});
    }
    return resultats;
}

std::vector<ResultatVideo> rechercher_video(std::string_view adresse_site, std::string_view requete,
                                            std::chrono::milliseconds delai) {
    static std::once_flag initialisation;
    std::call_once(initialisation, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, LibererCurl> curl(curl_easy_init());
    if (!curl) return {};
    const std::string adresse = std::string(adresse_site) + "/results?search_query=" + encoder_formulaire(requete);
    std::unique_ptr<curl_slist, LibererListe> entetes(
        curl_slist_append(nullptr, ("User-Agent: " + std::string(agent_navigateur)).c_str()));
    std::string corps;

    curl_easy_setopt(curl.get(), CURLOPT_URL, adresse.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, entetes.get());
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    // Covers the whole transfer, redirects included. libcurl reads 0 as no limit, so a zero delay
    // would not mean "at once".
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(delai.count()));
    // Keeps libcurl from using signals for time-outs, which matters when the search runs on a
    // thread of its own.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // The empty string offers every compression this libcurl supports and has it decompress the
    // body, so the scan sees plain text.
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &recevoir);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &corps);

    // Only transfer errors stop here; a 404 still counts as a completed transfer and its page is
    // scanned.
    if (curl_easy_perform(curl.get()) != CURLE_OK) return {};
    // The string belongs to the handle, so it is read before the handle is freed on return.
    const char* type_contenu = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type_contenu);
    return extraire_resultats_video(commun::texte::decoder_en_utf8(corps, jeu_declare(type_contenu)));
}

}  // namespace cerveau_vocal
