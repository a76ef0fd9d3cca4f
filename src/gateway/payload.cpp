/*
 * Turns stored reports into the JSON the broker is sent, and builds the topics and Home Assistant
 * discovery messages around them. Both report kinds pass through withOrigin(), which adds the keys
 * that tell a consumer where and when a report arose. The discovery messages point at the same
 * topics and keys, so a change to a key or a topic suffix has to be made on both sides.
 */
#include "payload.h"

#include "cli/json_texts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brevast::gateway {

namespace {

// The four keys every report carries besides its own.
std::string withOrigin(QJsonObject object, std::int64_t id, std::int64_t receivedUtcMs,
                       const std::string& name, const std::string& address)
{
    // insert() replaces a key that is already there, so these four win over a key of the same name
    // in the report. The cast picks QJsonValue's 64-bit constructor, which would be ambiguous
    // where std::int64_t is a plain long.
    object.insert(QStringLiteral("id"), qint64(id));
    object.insert(QStringLiteral("recebidoEm"), QString::fromStdString(isoUtc(receivedUtcMs)));
    object.insert(QStringLiteral("central"), QString::fromStdString(name));
    object.insert(QStringLiteral("endereco"), QString::fromStdString(address));
    // Compact form puts the whole object on one line. QJsonObject keeps its keys sorted, so the
    // order of the inserts does not show in the result.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Home Assistant's template for the sensor's attributes: every key of the report but the
// type, which is its state.
QString attributesTemplate()
{
    QStringList keys;
    // Built from the protocol's own field table, so a field added there shows up among the
    // attributes without a change here. The key's length is passed along, so the text need not end
    // in a null.
    for (const protocol::EventField& field : protocol::kEventFields) {
        if (field.key != "tipo")
            keys << QString::fromLatin1(field.key.data(), qsizetype(field.key.size()));
    }
    keys << QStringLiteral("id") << QStringLiteral("recebidoEm") << QStringLiteral("central")
         << QStringLiteral("endereco");
    QStringList pairs;
    // For "id" this gives 'id': value_json['id']. The pairs are joined into one Jinja dictionary,
    // and tojson renders it as the JSON object that Home Assistant expects for attributes.
    for (const QString& key : keys)
        pairs << QStringLiteral("'%1': value_json['%1']").arg(key);
    return QStringLiteral("{{ {") + pairs.join(QStringLiteral(", ")) +
           QStringLiteral("} | tojson }}");
}

} // namespace

// The Z in the pattern is plain text and converts nothing, so the time itself must be made in UTC.
// MM is the month and mm the minutes. Example: 1500 gives "1970-01-01T00:00:01.500Z".
std::string isoUtc(std::int64_t utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
        .toStdString();
}

std::string JsonFormatter::event(const journal::Entry& entry) const
{
    return withOrigin(cli::eventJson(entry.texts), entry.id, entry.receivedUtcMs, entry.centralName,
                      entry.central);
}

std::string JsonFormatter::presented(const journal::Presented& entry) const
{
    return withOrigin(cli::presentedJson(entry.device), entry.id, entry.receivedUtcMs,
                      entry.centralName, entry.central);
}

std::string stateTopic(const Config& config, const std::string& central)
{
    return config.siteTopic() + "/" + central + "/estado";
}

std::string gatewayStateTopic(const Config& config)
{
    // "gateway" stands where a central's name would, so a central of that name would share this
    // topic.
    return stateTopic(config, "gateway");
}

// Returns pairs of topic and payload, two per central, and publishes nothing itself. Central
// "porta" of site "S" gets the id "brevast_S_porta" and the topic
// "homeassistant/sensor/brevast_S_porta/ultimo_evento/config".
std::vector<std::pair<std::string, std::string>> discoveryConfigs(const Config& config)
{
    std::vector<std::pair<std::string, std::string>> configs;
    const QString gatewayState = qs(gatewayStateTopic(config));
    for (const CentralConfig& central : config.centrals) {
        // Home Assistant recognises an entity by its unique_id, which is built on this id, so
        // renaming the site or the central makes new entities there instead of renaming the old
        // ones.
        const std::string id = "brevast_" + config.site + "_" + central.name;
        const QString base = qs(config.siteTopic() + "/" + central.name);
        // The same device block goes into both messages, and its shared identifier makes Home
        // Assistant show the two entities under one device.
        const QJsonObject device{
            {QStringLiteral("identifiers"), QJsonArray{qs(id)}},
            {QStringLiteral("name"), qs(central.name + " (" + config.site + ")")},
            {QStringLiteral("manufacturer"), QStringLiteral("Brevast")},
            {QStringLiteral("model"), QStringLiteral("Tervane IP")},
        };
        // One report feeds both parts: tipo becomes the state and the other keys the attributes,
        // which is why both topics are the same. The availability entry names no payloads, so Home
        // Assistant looks for its defaults, "online" and "offline", on the gateway's state topic.
        const QJsonObject lastEvent{
            {QStringLiteral("name"), QStringLiteral("Último evento")},
            {QStringLiteral("unique_id"), qs(id + "_ultimo_evento")},
            {QStringLiteral("state_topic"), base + QStringLiteral("/evento")},
            {QStringLiteral("value_template"), QStringLiteral("{{ value_json.tipo }}")},
            {QStringLiteral("json_attributes_topic"), base + QStringLiteral("/evento")},
            {QStringLiteral("json_attributes_template"), attributesTemplate()},
            {QStringLiteral("icon"), QStringLiteral("mdi:door")},
            {QStringLiteral("availability"),
             QJsonArray{QJsonObject{{QStringLiteral("topic"), gatewayState}}}},
            {QStringLiteral("device"), device},
        };
        // The state is the central's own, but availability follows the gateway: when the gateway
        // is offline the entity shows as unavailable, rather than keeping a last value that nobody
        // is updating.
        const QJsonObject connectivity{
            {QStringLiteral("name"), QStringLiteral("Conexão")},
            {QStringLiteral("unique_id"), qs(id + "_conexao")},
            {QStringLiteral("device_class"), QStringLiteral("connectivity")},
            {QStringLiteral("state_topic"), base + QStringLiteral("/estado")},
            {QStringLiteral("payload_on"), QString::fromLatin1(kOnline)},
            {QStringLiteral("payload_off"), QString::fromLatin1(kOffline)},
            {QStringLiteral("availability"),
             QJsonArray{QJsonObject{{QStringLiteral("topic"), gatewayState}}}},
            {QStringLiteral("device"), device},
        };
        const auto text = [](const QJsonObject& object) {
            return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
        };
        configs.emplace_back("homeassistant/sensor/" + id + "/ultimo_evento/config",
                             text(lastEvent));
        configs.emplace_back("homeassistant/binary_sensor/" + id + "/conexao/config",
                             text(connectivity));
    }
    return configs;
}

} // namespace brevast::gateway
