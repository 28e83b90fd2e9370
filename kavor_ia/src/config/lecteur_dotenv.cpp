/*
 * Parses `.env` text into name and value pairs with a single cursor that moves forward over the
 * text. Each turn of the main loop consumes one entry: a blank or comment line, or an assignment
 * whose value is bare or quoted. The first syntax error stops the reading and is returned with its
 * line number, beside the pairs already collected.
 */
#include "config/lecteur_dotenv.hpp"

namespace config {
namespace {

bool espace(char c) { return c == ' ' || c == '\t'; }

bool debut_nom(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool suite_nom(char c) { return debut_nom(c) || (c >= '0' && c <= '9') || c == '.'; }

class Lecteur {
public:
    explicit Lecteur(std::string_view texte) : texte_(texte) {
        // The byte-order mark that Windows editors put at the start of a UTF-8 file.
        if (texte_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    }

    ContenuDotenv lire() {
        ContenuDotenv contenu;
        while (pos_ < texte_.size()) {
            // Noted before parsing, because a quoted value can span lines: an error is reported at
            // the line where its entry starts.
            const std::size_t ligne = ligne_;
            std::string erreur;
            if (!ligne_suivante(contenu, erreur)) {
                contenu.erreur.emplace(ligne, std::move(erreur));
                break;
            }
        }
        return contenu;
    }

private:
    bool fin() const { return pos_ >= texte_.size(); }
    // Valid only while `fin()` is false; callers test that first.
    char courant() const { return texte_[pos_]; }

    // Moves go through here so that `ligne_` stays right. The two direct jumps, over the
    // byte-order mark and over "export", cross no newline.
    void avancer() {
        if (texte_[pos_] == '\n') ++ligne_;
        ++pos_;
    }

    void sauter_espaces() {
        while (!fin() && espace(courant())) avancer();
    }

    // Consumes the end of the line (optional comment, CR, LF). False if something else follows.
    bool fin_de_ligne() {
        sauter_espaces();
        if (!fin() && courant() == '#') {
            while (!fin() && courant() != '\n') avancer();
        }
        // Only a CR just before the LF or the end of the text is accepted; anything after a lone
        // CR makes this return false.
        if (!fin() && courant() == '\r') avancer();
        if (fin()) return true;
        if (courant() != '\n') return false;
        avancer();
        return true;
    }

    bool ligne_suivante(ContenuDotenv& contenu, std::string& erreur) {
        sauter_espaces();
        if (fin()) return true;
        if (courant() == '#' || courant() == '\n' || courant() == '\r') {
            if (!fin_de_ligne()) {
                erreur = "caractère inattendu";
                return false;
            }
            return true;
        }
        // "export" is a prefix only when a space or tab follows. In "exporter=1" or "export=1" it
        // is part of the name.
        if (texte_.substr(pos_).starts_with("export") && pos_ + 6 < texte_.size() && espace(texte_[pos_ + 6])) {
            pos_ += 6;
            sauter_espaces();
        }
        if (fin() || !debut_nom(courant())) {
            erreur = "nom de variable attendu";
            return false;
        }
        const std::size_t debut = pos_;
        while (!fin() && suite_nom(courant())) avancer();
        std::string nom(texte_.substr(debut, pos_ - debut));
        sauter_espaces();
        if (fin() || courant() != '=') {
            erreur = "« = » attendu après " + nom;
            return false;
        }
        avancer();
        sauter_espaces();
        std::string valeur;
        if (!fin() && (courant() == '"' || courant() == '\'')) {
            if (!valeur_entre_guillemets(valeur, erreur)) return false;
            if (!fin_de_ligne()) {
                erreur = "texte inattendu après la valeur de " + nom;
                return false;
            }
        } else {
            valeur_simple(valeur);
        }
        // Reached only once the whole entry is valid, so a faulty line adds no pair.
        contenu.variables.emplace_back(std::move(nom), std::move(valeur));
        return true;
    }

    void valeur_simple(std::string& valeur) {
        const std::size_t debut = pos_;
        std::size_t fin_valeur = pos_;
        while (!fin() && courant() != '\n') {
            // A '#' opens a comment only after a space or tab. In `a#b  # c` the first one is
            // kept, the second ends the value, and the result is "a#b".
            if (courant() == '#' && pos_ > debut && espace(texte_[pos_ - 1])) break;
            avancer();
            // `fin_valeur` stays just after the last character that is not a space, tab or CR.
            // This trims trailing blanks and the CR of Windows line ends, yet keeps blanks inside
            // the value.
            if (!espace(texte_[pos_ - 1]) && texte_[pos_ - 1] != '\r') fin_valeur = pos_;
        }
        valeur.assign(texte_.substr(debut, fin_valeur - debut));
        while (!fin() && courant() != '\n') avancer();
        if (!fin()) avancer();
    }

    // Newlines are allowed between the quotes and kept. Single quotes take everything literally;
    // double quotes also handle backslash escapes.
    bool valeur_entre_guillemets(std::string& valeur, std::string& erreur) {
        const char guillemet = courant();
        avancer();
        while (!fin() && courant() != guillemet) {
            char c = courant();
            avancer();
            if (guillemet == '"' && c == '\\') {
                // A backslash as the very last character leaves the loop here and is reported as a
                // missing closing quote.
                if (fin()) break;
                const char e = courant();
                // The escaped character is consumed before the loop tests for the closing quote,
                // so `"a\"b"` yields a"b instead of stopping at the second quote.
                avancer();
                switch (e) {
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case '"': case '\\': case '$': c = e; break;
                    default:
                        erreur = std::string("séquence d'échappement inconnue \\") + e;
                        return false;
                }
            }
            valeur.push_back(c);
        }
        if (fin()) {
            erreur = "guillemet fermant manquant";
            return false;
        }
        avancer();
        return true;
    }

    // A view: the caller's text must outlive the reader. The pairs returned are strings of their
    // own.
    std::string_view texte_;
    std::size_t pos_ = 0;
    std::size_t ligne_ = 1;
};

}  // namespace

ContenuDotenv lire_dotenv(std::string_view texte) { return Lecteur(texte).lire(); }

}  // namespace config
