/*
 * Serves a device's factory-side settings over the web interface and takes the device-information
 * record over VLNet. CustomFactory registers four paths on the web server, and its handlers read
 * or change the device only through the store's read and modify callbacks, writing changes to the
 * event log. A video format change also schedules a reboot once the answer is written.
 * applyDeviceInfoRecord copies the type and name out of a message 700 record as its change flags
 * say, and writeDeviceInfoRecord also keeps the raw record in the device's params. FactoryModule
 * builds the CustomFactory from its module context when attached and adds its paths.
 */
#include "settings/custom_factory.h"

#include "common/json.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace devsim
{

namespace
{

constexpr const char* kFirstLoginPath = "/API/FirstLogin/Password/Set";
constexpr const char* kFactoryGetPath = "/API/Maintenance/Customfactory/Get";
constexpr const char* kFactorySetPath = "/API/Maintenance/Customfactory/Set";
constexpr const char* kDeveloperModePath = "/API/Maintenance/DeveloperMode/Get";

// One text field of a record: up to its first zero, never past its end.
std::string fieldText(const std::vector<std::uint8_t>& record, std::size_t offset, std::size_t size)
{
    // An offset at or past the record's end gives an empty text instead of reading outside it.
    if (offset >= record.size())
        return std::string();
    // The field is cut to what the record still holds, and strnlen stops at the first zero or at
    // that limit, so a field with no zero gives all its bytes; for example a 200-byte record with
    // offset 190 and size 32 gives at most 10 bytes.
    const std::size_t available = std::min(size, record.size() - offset);
    const auto* begin = reinterpret_cast<const char*>(record.data() + offset);
    return std::string(begin, strnlen(begin, available));
}

} // namespace

const char* videoFormatName(int format)
{
    // Any value other than 1 is named PAL, not only 0.
    return format == 1 ? "NTSC" : "PAL";
}

bool videoFormatFromName(const std::string& name, int* format)
{
    // Only the exact upper-case texts match; on false `*format` is left as it was.
    if (name == "PAL")
        *format = 0;
    else if (name == "NTSC")
        *format = 1;
    else
        return false;
    return true;
}

void applyDeviceInfoRecord(Device& d, const std::vector<std::uint8_t>& record, Json::Value& note)
{
    // The size check is what makes the fixed offsets below fall inside the record.
    if (record.size() != VLNET_PARAM_DEVICE_INFO_SIZE)
        return;
    std::uint32_t changes = 0;
    // memcpy reads the flags word in host byte order whatever the record's alignment.
    std::memcpy(&changes, record.data() + VLNET_DEVICE_INFO_CHANGES, sizeof changes);
    // Each flag is tested on its own, so a record can change the type, the name, both or neither.
    if (changes & VLNET_DEVICE_INFO_TYPE_CHANGED) {
        d.model = fieldText(record, VLNET_DEVICE_INFO_TYPE, VLNET_DEVICE_INFO_TEXT_SIZE);
        // Only the note's copy passes through valid_utf8; the device keeps the bytes as they came.
        note["device_type"] = vljson::valid_utf8(d.model);
    }
    if (changes & VLNET_DEVICE_INFO_NAME_CHANGED) {
        d.name = fieldText(record, VLNET_DEVICE_INFO_NAME, VLNET_DEVICE_INFO_TEXT_SIZE);
        note["device_name"] = vljson::valid_utf8(d.name);
    }
}

std::int32_t writeDeviceInfoRecord(Device& d, ParamWrite& w)
{
    // The whole record is kept under its message and channel, replacing an earlier one, and the
    // write answers kOk even when the size check in applyDeviceInfoRecord made it change nothing.
    std::vector<std::uint8_t> record(w.records, w.records + w.recordSize);
    applyDeviceInfoRecord(d, record, w.note);
    d.params[{ w.message, w.channel }] = std::move(record);
    return vlwire::kOk;
}

ParamRows factoryParamRows()
{
    // The row has no reader and no restore category; reads of 700 are left to whatever handles a
    // null reader.
    return { { VLNET_PARAM_DEVICE_INFO, RestoreCategory::None, nullptr, writeDeviceInfoRecord } };
}

CustomFactory::CustomFactory(DeviceStore& store, EventLog& log, std::string defaultUser, int rebootMs)
    : m_store(store)
    , m_log(log)
    , m_defaultUser(std::move(defaultUser))
    , m_rebootMs(rebootMs)
{
}

void CustomFactory::addTo(WebServer& web)
{
    // FirstLogin and Customfactory Get work without a session; Set and DeveloperMode keep
    // WebPath's default.
    WebPath firstLogin;
    firstLogin.needsSession = false;
    // The handlers hold `this`, so the CustomFactory must live as long as the web server can call
    // them.
    firstLogin.handle = [this](WebCall& c) { return this->firstLogin(c); };
    web.addPath(kFirstLoginPath, std::move(firstLogin));

    WebPath get;
    get.needsSession = false;
    get.handle = [this](WebCall& c) {
        Json::Value data(Json::objectValue);
        m_store.read(c.device, [&](const Device& d) {
            data["video_format"] = videoFormatName(d.videoFormat);
            data["device_name"] = vljson::valid_utf8(d.name);
            data["device_type"] = vljson::valid_utf8(d.model);
        });
        return WebAnswer::success(data);
    };
    web.addPath(kFactoryGetPath, std::move(get));

    WebPath set;
    set.handle = [this](WebCall& c) { return this->set(c); };
    web.addPath(kFactorySetPath, std::move(set));

    WebPath developerMode;
    developerMode.handle = [](WebCall&) {
        Json::Value data(Json::objectValue);
        data["telnet_switch"] = "false";
        data["export_disk_switch"] = "false";
        return WebAnswer::success(data);
    };
    web.addPath(kDeveloperModePath, std::move(developerMode));
}

WebAnswer CustomFactory::firstLogin(WebCall& c)
{
    // Starting at true means that if the read callback does not run, the device counts as
    // activated and the call is refused with 403.
    bool activated = true;
    m_store.read(c.device, [&](const Device& d) { activated = d.activated; });
    if (activated)
        return WebAnswer::failure("already_activated", 403);
    // The web secrets opened and checked the password before this runs.
    if (c.secrets.encPassword != "ok" || c.secrets.password.empty())
        return WebAnswer::failure("invalid_param", 400);
    // The password is copied out so the modify callback does not reach back into the call.
    const std::string password = c.secrets.password;
    m_store.modify(c.device, [&](Device& d) {
        d.activated = true;
        // The default user's account takes the password; when it is missing it is created as an
        // admin with that name.
        User* account = d.findUser(m_defaultUser);
        if (!account) {
            d.users.push_back(User {});
            account = &d.users.back();
            account->name = m_defaultUser;
            account->admin = true;
        }
        account->password = password;
    });
    c.note["user"] = m_defaultUser;
    m_log.device(c.device, c.ip, "first password set for " + m_defaultUser + " over the web interface");
    return WebAnswer::success();
}

WebAnswer CustomFactory::set(WebCall& c)
{
    const Json::Value& data = vljson::member(c.json, "data");
    if (!data.isObject())
        return WebAnswer::failure("invalid_param", 400);
    const Json::Value& format = vljson::member(data, "video_format");
    const Json::Value& name = vljson::member(data, "device_name");
    const Json::Value& type = vljson::member(data, "device_type");
    // Each member may be absent (null) or a text; any other type refuses the whole request before
    // the store is touched.
    for (const Json::Value* v : { &format, &name, &type })
        if (!v->isNull() && !v->isString())
            return WebAnswer::failure("invalid_param", 400);
    int newFormat = 0;
    // The format is checked before modify, so an unknown name such as "SECAM" changes none of the
    // three fields.
    if (format.isString() && !videoFormatFromName(format.asString(), &newFormat))
        return WebAnswer::failure("invalid_param", 400);

    // All present members are applied in one modify call.
    m_store.modify(c.device, [&](Device& d) {
        if (format.isString())
            d.videoFormat = newFormat;
        if (name.isString())
            d.name = name.asString();
        if (type.isString())
            d.model = type.asString();
    });
    // The reboot follows any given format, even one equal to the current value: setting "PAL" on a
    // PAL device still reboots it.
    if (format.isString()) {
        m_log.device(
            c.device, c.ip, std::string("video format ") + videoFormatName(newFormat) + ", rebooting");
        // The answer still leaves: the connection outlives the device's
        // address for as long as it takes to write it.
        m_store.reboot(c.device, m_rebootMs);
    }
    return WebAnswer::success();
}

FactoryModule::FactoryModule(const ModuleContext& context)
    : m_context(context)
{
}

FactoryModule::~FactoryModule() = default;

void FactoryModule::attach(Servers& servers)
{
    const Options& options = m_context.options;
    // The CustomFactory is built at attach from the context's store, log and options, and owned by
    // the module, so its handlers live as long as the module.
    m_web = std::make_unique<CustomFactory>(
        m_context.store, m_context.log, options.generate.defaultUser, options.rebootMs);
    m_web->addTo(servers.web);
}

} // namespace devsim
