#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// brevast-gateway's configuration: an INI file read by a reader of our own. QSettings would
// take a key given twice as its last value without a word, keeps an inline "; comment" as
// part of the value (or splits a value at its commas into a list), knows no "#" comments
// and treats a [General] section specially; here each of those is a line the reader either
// understands exactly or refuses, so the file is checked whole before anything connects.
namespace brevast::gateway {

struct CentralConfig {
    std::string name; // from its section, [central NAME]
    std::string host;
    std::uint16_t port = 9000;

    std::string address() const { return host + ":" + std::to_string(port); }
};

struct Config {
    std::string site;
    std::string journal = "/var/lib/brevast/eventos.sqlite";
    std::string mqttHost;
    std::uint16_t mqttPort = 1883;
    std::optional<std::string> username;
    std::optional<std::string> passwordFile;
    std::optional<std::string> cafile;
    std::string topicPrefix = "brevast";
    bool homeAssistant = false;
    std::vector<CentralConfig> centrals; // in the file's order

    // "P/S": the start of every topic of this site.
    std::string siteTopic() const { return topicPrefix + "/" + site; }
};

// A configuration refused: the key it is about ("mqtt.port", "central portaria.host", or a
// section or line) and why, in Portuguese. Never a value of a key that may hold a secret.
struct ConfigError {
    std::string key;
    std::string reason;

    std::string text() const { return key + ": " + reason; }
};

// The file's text checked whole: the sections and keys it may have, each once, and each
// value by its rule. The password file is not looked at here (readPasswordFile).
std::variant<Config, ConfigError> parseConfig(std::string_view text);

// The file read and checked; a file that cannot be read is an error too (key "config").
std::variant<Config, ConfigError> readConfig(const std::string& path);

// The password in the file (its first line), or why it is refused: missing, unreadable,
// empty, or readable by others (its o+r bit). The error names mqtt.password_file.
std::variant<std::string, ConfigError> readPasswordFile(const std::string& path);

// What the files the configuration names hold, read before anything connects: the password
// (when there is a password_file), and the CA file found readable. An error names the key.
struct Credentials {
    std::optional<std::string> password;
};
std::variant<Credentials, ConfigError> readFiles(const Config& config);

// Letters (a to z, A to Z), digits, "-" and "_", at least one: a topic segment and a
// Home Assistant identifier.
bool isName(std::string_view text);

} // namespace brevast::gateway
