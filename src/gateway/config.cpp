/*
 * Turns the INI-like configuration text into a checked Config, or into the first ConfigError met,
 * and then loads the files that Config names. readConfig reads the file whole and hands it to
 * parseConfig, which goes line by line, remembers the current section and lets take check and
 * store one value at a time. The kKeys table settles which keys a section may hold before take
 * sees them, and take leans on that. Mandatory settings are checked after the last line, since
 * sections may come in any order. readFiles is a separate, later step on a parsed Config, so
 * parseConfig works on text alone.
 */
#include "config.h"

#include "connection/session.h"
#include "protocol/ip_address.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace brevast::gateway {

namespace {

constexpr std::string_view kBlanks = " \t";

// The result is a view into the caller's text, so it lives only as long as that text does.
std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // Both ends count from the start of the text: for "  ab " first is 2 and the last non-blank is
    // 3, so the length is 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The line without its comment: ";" or "#" at its start or after a blank begins one, so a
// value such as a path may hold either character elsewhere.
std::string_view withoutComment(std::string_view line)
{
    // The first match wins: "cafile = /a#b ; x" keeps "/a#b" and loses "; x". There is no quoting,
    // so a value cannot hold a blank followed by either character.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if ((line[i] == ';' || line[i] == '#') &&
            (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    }
    return line;
}

// The "central" entry serves all "central NOME" sections. A key added here needs its own branch in
// take: otherwise a "gateway" key would be stored as the journal and an "mqtt" key as the CA file.
const std::map<std::string, std::set<std::string>> kKeys = {
    {"gateway", {"site", "journal"}},
    {"mqtt",
     {"host", "port", "username", "password_file", "cafile", "topic_prefix", "homeassistant"}},
    {"central", {"host", "port"}},
};

// A topic prefix: names separated by "/".
bool isTopicPrefix(std::string_view text)
{
    // Each part must be a non-empty name, so "/a", "a//b" and "a/" are refused: after the last
    // slash of "a/" the remaining text is empty, and isName turns that down.
    for (;;) {
        const auto slash = text.find('/');
        if (!isName(text.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        text.remove_prefix(slash + 1);
    }
}

bool isHostName(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        // The cast keeps bytes above 0x7F from being negative where char is signed; they would
        // then compare below the space and be refused as control characters.
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == 0x7F)
            return false;
    }
    return true;
}

ConfigError at(const std::string& key, std::string reason)
{
    return {key, std::move(reason)};
}

std::string lineText(int number)
{
    return "linha " + std::to_string(number);
}

// One key's value set into the configuration, or why it cannot be.
std::optional<ConfigError> take(Config& config, CentralConfig* central, const std::string& section,
                                const std::string& key, const std::string& value)
{
    const std::string name = section + "." + key;
    const auto port = [&](std::uint16_t& into) -> std::optional<ConfigError> {
        const std::optional<std::uint16_t> parsed = connection::parsePort(value);
        if (!parsed)
            return at(name, "porta inválida \"" + value + "\" (de 1 a 65535)");
        into = *parsed;
        return std::nullopt;
    };
    const auto required = [&]() -> std::optional<ConfigError> {
        if (value.empty())
            return at(name, "valor vazio");
        return std::nullopt;
    };
    // A non-null central means the current section is a central's, where kKeys leaves only "port"
    // and "host".
    if (central) {
        if (key == "port")
            return port(central->port);
        if (protocol::IPInvalido(value))
            return at(name, "endereço IP inválido \"" + value + "\"");
        central->host = value;
        return std::nullopt;
    }
    if (section == "gateway") {
        if (key == "site") {
            if (!isName(value))
                return at(name, "\"" + value + "\" deve ter só letras, dígitos, \"-\" e \"_\"");
            config.site = value;
            return std::nullopt;
        }
        // Stored before it is checked: an empty value makes parseConfig return the error and drop
        // the whole Config.
        config.journal = value;
        return required();
    }
    if (key == "port")
        return port(config.mqttPort);
    if (key == "homeassistant") {
        if (value != "true" && value != "false")
            return at(name, "\"" + value + "\" não é true nem false");
        config.homeAssistant = value == "true";
        return std::nullopt;
    }
    if (key == "topic_prefix") {
        if (!isTopicPrefix(value))
            return at(name, "\"" + value +
                                "\" deve ter só letras, dígitos, \"-\" e \"_\", em "
                                "partes separadas por \"/\"");
        config.topicPrefix = value;
        return std::nullopt;
    }
    if (key == "host") {
        if (!isHostName(value))
            return at(name, "endereço inválido \"" + value + "\"");
        config.mqttHost = value;
        return std::nullopt;
    }
    // A user name, a password file or a CA file: texts of their own, never shown here.
    std::optional<std::string>& text = key == "username"        ? config.username
                                       : key == "password_file" ? config.passwordFile
                                                                : config.cafile;
    text = value;
    return required();
}

} // namespace

// Plain ASCII ranges, independent of the locale: accented letters, dots, blanks and slashes are
// refused.
bool isName(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '_')
            return false;
    }
    return true;
}

std::variant<Config, ConfigError> parseConfig(std::string_view text)
{
    Config config;
    std::string section;                // as errors name it: "gateway", "central portaria"
    CentralConfig* central = nullptr;   // the central of the current section
    std::map<std::string, int> seen;    // section or section.key -> the line that gave it
    std::set<std::string> centralHosts; // centrals given a host
    // A UTF-8 byte order mark would otherwise stick to the first line and hide its "[".
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    int number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // The last line may lack its newline. There end is npos and end + 1 wraps to 0, which
        // would remove nothing and repeat the line forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // kBlanks has no "\r", so one left by a CRLF ending would stay at the end of the value.
        if (raw.ends_with('\r'))
            raw.remove_suffix(1);
        const std::string_view line = trim(withoutComment(raw));
        if (line.empty())
            continue;
        const auto repeated = [&](const std::string& what) -> std::optional<ConfigError> {
            const auto [place, fresh] = seen.emplace(what, number);
            if (fresh)
                return std::nullopt;
            return at(what,
                      "repetida (" + lineText(place->second) + " e " + lineText(number) + ")");
        };
        if (line.front() == '[') {
            // A lone "[" fails here too, so the line has at least two characters when both
            // brackets are cut off below.
            if (line.back() != ']')
                return at(lineText(number), "seção sem \"]\"");
            const std::string_view inner = trim(line.substr(1, line.size() - 2));
            const auto blank = inner.find_first_of(kBlanks);
            const std::string_view kind = inner.substr(0, blank);
            if (kind == "central") {
                // "[central portaria]" gives "portaria"; "[central]" gives an empty name and
                // "[central a b]" gives "a b", both refused by isName.
                const std::string_view name = blank == std::string_view::npos
                                                  ? std::string_view()
                                                  : trim(inner.substr(blank));
                section = "central " + std::string(name);
                if (!isName(name))
                    return at(section, "o nome da central deve ter só letras, dígitos, \"-\" e "
                                       "\"_\"");
                if (name == "gateway")
                    return at(section, "\"gateway\" é o nome do tópico do próprio gateway");
                if (auto error = repeated(section))
                    return *error;
                config.centrals.push_back({std::string(name), {}, 9000});
                // push_back may move the elements, so the pointer is taken anew after each one and
                // only ever points to the newest central.
                central = &config.centrals.back();
            } else if ((kind == "gateway" || kind == "mqtt") && blank == std::string_view::npos) {
                section = std::string(kind);
                // Without this, keys of a section that follows a central would be checked and
                // stored as that central's.
                central = nullptr;
                if (auto error = repeated(section))
                    return *error;
            } else {
                return at(std::string(inner), "seção desconhecida (" + lineText(number) + ")");
            }
            continue;
        }
        // Only the first "=" separates, so a value may contain more of them.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return at(lineText(number), "esperava \"chave = valor\" ou \"[seção]\"");
        const std::string key(trim(line.substr(0, equals)));
        const std::string value(trim(line.substr(equals + 1)));
        if (section.empty())
            return at(lineText(number), "\"" + key + "\" fora de uma seção");
        const std::string name = section + "." + key;
        // at cannot throw here: without a central, section is "gateway" or "mqtt", both in the
        // table.
        const auto& keys = kKeys.at(central ? "central" : section);
        if (!keys.contains(key))
            return at(name, "chave desconhecida (" + lineText(number) + ")");
        if (auto error = repeated(name))
            return *error;
        if (auto error = take(config, central, section, key, value))
            return *error;
    }
    if (config.site.empty())
        return at("gateway.site", "obrigatória");
    if (config.mqttHost.empty())
        return at("mqtt.host", "obrigatória");
    // A user name without a password file is accepted; only the reverse is an error.
    if (config.passwordFile && !config.username)
        return at("mqtt.password_file", "exige mqtt.username");
    if (config.centrals.empty())
        return at("central", "nenhuma seção [central NOME]");
    for (const CentralConfig& c : config.centrals) {
        // A central starts with an empty host and port 9000, so only the host can be missing.
        if (c.host.empty())
            return at("central " + c.name + ".host", "obrigatória");
    }
    return config;
}

std::variant<Config, ConfigError> readConfig(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return at("config", "não foi possível ler " + path);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return at("config", "não foi possível ler " + path);
    return parseConfig(text.str());
}

std::variant<std::string, ConfigError> readPasswordFile(const std::string& path)
{
    const std::string key = "mqtt.password_file";
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        return at(key, path + " não existe");
    if (!S_ISREG(status.st_mode))
        return at(key, path + " não é um arquivo");
    // Only the read bit for others counts: mode 0640 passes, 0644 is refused. stat follows
    // symbolic links, so the target's mode is the one tested.
    if (status.st_mode & S_IROTH)
        return at(key, path + " pode ser lido por outros usuários: tire a permissão de leitura "
                              "deles (chmod o-r)");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return at(key, "não foi possível ler " + path);
    std::string password;
    // Only the first line is the password. Its blanks, ";" and "#" are kept, unlike in the
    // configuration text.
    std::getline(in, password);
    if (password.ends_with('\r'))
        password.pop_back();
    if (password.empty())
        return at(key, path + " está vazio");
    return password;
}

std::variant<Credentials, ConfigError> readFiles(const Config& config)
{
    Credentials credentials;
    // The CA file is only tested for being readable; its content is not looked at here.
    if (config.cafile && access(config.cafile->c_str(), R_OK) != 0)
        return at("mqtt.cafile", "não foi possível ler " + *config.cafile);
    if (config.passwordFile) {
        auto password = readPasswordFile(*config.passwordFile);
        if (auto* error = std::get_if<ConfigError>(&password))
            return *error;
        credentials.password = std::move(std::get<std::string>(password));
    }
    return credentials;
}

} // namespace brevast::gateway
