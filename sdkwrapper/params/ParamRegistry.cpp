/*
 * Maps each message number to one parameter object, built on first use from a table of factories,
 * and sends each query or set to that object's virtual method chosen by its type. The registry
 * singleton keeps the objects in a map under one mutex, with an atomic flag that says they exist.
 * Every Run function calls InitParamRegistry before Find, so the objects exist before any lookup.
 * Each device call runs under that device's call lock, and the result is turned into an SDK code.
 */
#include "params/ParamRegistry.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "core/copy_out.h"
#include "core/device.h"
#include "params/AlarmParams.h"
#include "params/ChannelOsdParams.h"
#include "params/CloudPushParams.h"
#include "params/DeviceInfoParams.h"
#include "params/DeviceSetupParams.h"
#include "params/EmailParams.h"
#include "params/EncodeParams.h"
#include "params/ImageParams.h"
#include "params/IpChannelParams.h"
#include "params/JsonPage.h"
#include "params/LiveViewParams.h"
#include "params/NetworkParams.h"
#include "params/PirFloodParams.h"
#include "params/RecPlanParams.h"
#include "params/RecordingParams.h"
#include "params/RestoreLogParams.h"
#include "params/SystemSettings.h"
#include "params/UserParams.h"

#include <string_view>
#include <utility>

// Built once, on the first call. Build makes objects in this order and skips a message already
// made, so if a message number were listed twice, only its first entry would get an object.
const std::vector<ParamRegistryEntry>& DefaultParamTable()
{
    // Message number, class, factory. The message number is also the
    // network SDK command of the class, except 160608 (the device log) and
    // 160825 (which uses command 520).
    static const std::vector<ParamRegistryEntry> table = {
        { 573, "ChLive", MakeParam<ChLive> },
        { 596, "VLPush", MakeParam<VLPush> },
        { 524, "SysParamDst", MakeParam<SysParamDst> },
        { 723, "AlarmPIR", MakeParam<AlarmPIR> },
        { 715, "LiveParam", MakeParam<LiveParam> },
        { 838, "FloodLight", MakeParam<FloodLight> },
        { 728, "VLPushSubscription", MakeParam<VLPushSubscription> },
        { 570, "MainEncode", MakeParam<MainEncode> },
        { 815, "AlarmEncode", MakeParam<AlarmEncode> },
        { 571, "SubEncode", MakeParam<SubEncode> },
        { 572, "MobileEncode", MakeParam<MobileEncode> },
        { 530, "IPCSet", MakeParam<IPCSet> },
        { 516, "AlarmMotion", MakeParam<AlarmMotion> },
        { 518, "AlarmIO", MakeParam<AlarmIO> },
        { 511, "NetBase", MakeParam<NetBase> },
        { 503, "SysInfHdd", MakeParam<SysInfHdd> },
        { 502, "CSysInfBase", MakeParam<CSysInfBase> },
        { 520, "RecPlan", MakeParam<RecPlan> },
        { 160825, "RecPlanIPC", MakeParam<RecPlanIPC> },
        { 429, "JsonPage", MakeParam<JsonPage> },
        { 505, "SysParamUSer", MakeParam<SysParamUSer> },
        { 808, "AlarmNewIO", MakeParam<AlarmNewIO> },
        { 813, "NewNetEmail", MakeParam<NewNetEmail> },
        { 805, "MerinCloSto", MakeParam<MerinCloSto> },
        { 828, "DropBoxParam", MakeParam<DropBoxParam> },
        { 514, "NetEmail", MakeParam<NetEmail> },
        { 521, "Defaultparam", MakeParam<Defaultparam> },
        { 720, "BootWizard", MakeParam<BootWizard> },
        { 820, "LiveChannelSet", MakeParam<LiveChannelSet> },
        { 582, "KeyIDBoardID", MakeParam<KeyIDBoardID> },
        { 519, "RecConfig", MakeParam<RecConfig> },
        { 160608, "Devlog", MakeParam<Devlog> },
        { 702, "RecInfo", MakeParam<RecInfo> },
        { 508, "VideoSet", MakeParam<VideoSet> },
    };
    return table;
}

ParamRegistry::ParamRegistry(std::vector<ParamRegistryEntry> table)
    : m_table(std::move(table))
{
}

ParamRegistry::~ParamRegistry()
{
    Clear();
}

// Double-checked: the acquire load lets later calls return without the lock, and the relaxed
// recheck under the lock stops two first callers from both building. An entry with no factory gets
// no object, so Find returns null for its message.
void ParamRegistry::Build()
{
    if (m_built.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_built.load(std::memory_order_relaxed))
        return;
    for (const ParamRegistryEntry& entry : m_table) {
        if (!entry.create || m_objects.count(entry.message))
            continue;
        m_objects.emplace(entry.message, entry.create());
    }
    m_built.store(true, std::memory_order_release);
}

// The pointer stays owned by the registry and is deleted by Clear; null when the message has no
// object.
CParamBase* ParamRegistry::Find(int message) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_objects.find(message);
    return it == m_objects.end() ? nullptr : it->second;
}

size_t ParamRegistry::Size() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_objects.size();
}

// Resetting the flag under the same lock as the swap means a later Build sees an empty map and
// creates every object again from m_table.
void ParamRegistry::Clear()
{
    std::map<int, CParamBase*> objects;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_built.store(false, std::memory_order_release);
        objects.swap(m_objects);
    }
    // Deleted outside the lock: a destructor may wait for a report whose
    // callback makes a parameter call (which then finds no object).
    for (auto& item : objects)
        delete item.second;
}

// A snapshot taken under the lock, so callers can make device calls on each object without holding
// m_lock.
std::vector<CParamBase*> ParamRegistry::Objects() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<CParamBase*> objects;
    for (const auto& item : m_objects)
        objects.push_back(item.second);
    return objects;
}

// Each object first ends its calls for the device and only then forgets it.
void ParamRegistry::ForgetDevice(device* dev)
{
    for (CParamBase* object : Objects()) {
        object->EndDeviceCalls(dev);
        object->ForgetDevice(dev);
    }
}

void ParamRegistry::EndDeviceCalls(device* dev)
{
    for (CParamBase* object : Objects())
        object->EndDeviceCalls(dev);
}

// The objects go first, so the next Build creates them from the new table rather than keeping ones
// from the old.
void ParamRegistry::SetTable(std::vector<ParamRegistryEntry> table)
{
    Clear();
    std::lock_guard<std::mutex> hold(m_lock);
    m_table = std::move(table);
}

ParamRegistry& param_registry()
{
    static ParamRegistry registry(DefaultParamTable());
    return registry;
}

void InitParamRegistry()
{
    param_registry().Build();
}

// The fixed types come first: 1000 current, 1200 defaults, 900 with data, 1100 temporary, 1300
// cached. Any other type is read as an index range or a channel.
std::string DispatchParamQuery(CParamBase& obj, device* dev, int type, const std::string& data)
{
    switch (type) {
    case 1000:
        return obj.QueryParam(dev, false);
    case 900:
        return obj.QueryParamWithData(dev, data);
    case 1200:
        return obj.QueryParam(dev, true);
    case 1100:
        return obj.QueryTemporaryParam(dev);
    case 1300:
        return obj.GetCachedParam(dev);
    default:
        break;
    }
    // Unsigned tests: a negative type selects nothing.
    const unsigned value = static_cast<unsigned>(type);
    // For example, type 300 gives 0 and type 554 gives 254, so 300 to 554 go by index. Type 299
    // wraps to a huge unsigned value and falls through; so does -1 in both tests, which answers
    // err.
    if (value - 300u <= 254u)
        return obj.QueryParamByIndex(dev, type);
    if (value <= 254u)
        return obj.QueryChannelParam(dev, type);
    return kParamAnswerErr;
}

// 2000 sets the whole page, 800 and 801 set passwords, and 0 to 254 set one channel; any other
// type fails without a call to the object.
int DispatchParamSet(CParamBase& obj, device* dev, int type, std::string data)
{
    switch (type) {
    case 2000:
        return obj.SetParam(dev, std::move(data));
    case 800:
        return obj.SetPassword(dev, std::move(data));
    case 801:
        return obj.SetUserAndPassword(dev, std::move(data));
    default:
        break;
    }
    if (static_cast<unsigned>(type) <= 254u)
        return obj.SetChannelParam(dev, type, std::move(data));
    return kParamSetFailed;
}

// The two marker answers become codes, and nothing is copied for them; any other answer is copied
// to the caller's buffer, and copy_out gives the result.
int ParamQueryResult(const std::string& answer, char* out, int size)
{
    if (answer == kParamAnswerErr)
        return vl_fail;
    if (answer == kParamAnswerNoRight)
        return vl_no_right;
    return vlsdk::copy_out(answer, out, size);
}

// Only kParamSetDone counts as success; any other value besides a refusal reports failure.
int ParamSetResultCode(int result)
{
    if (result == kParamSetDone)
        return vl_success;
    if (result == kParamSetNoRight)
        return vl_no_right;
    return vl_fail;
}

// An unknown message is reported before the device lock is taken.
int RunParamQuery(device* dev, int message, int type, const std::string& data, char* out, int size)
{
    InitParamRegistry();
    CParamBase* obj = param_registry().Find(message);
    if (!obj)
        return vl_unknown_message;
    // Under the device's call lock: its calls one at a time, other
    // devices' at once; its logout waits for the call, or it asks nothing.
    const vlsdk::param_call running(dev);
    if (!running)
        return vl_fail;
    std::string answer = DispatchParamQuery(*obj, dev, type, data);
    const int result = ParamQueryResult(answer, out, size);
    // The answer goes to KeepAnswerBuffer after it has been copied out, so `out` already holds it.
    KeepAnswerBuffer(std::move(answer));
    return result;
}

namespace
{

// A null root fails every shape. A list has to be an array whose elements are all objects, and any
// other shape takes any non-null root.
bool shape_matches(SetDataShape shape, const vljson::text_shape& parsed)
{
    if (parsed.root == Json::nullValue)
        return false;
    switch (shape) {
    case SetDataShape::object:
        return parsed.root == Json::objectValue;
    case SetDataShape::list:
        return parsed.root == Json::arrayValue && parsed.objects_only;
    default:
        return true;
    }
}

} // namespace

// A text shape accepts any data without parsing it.
bool DataHasShape(SetDataShape shape, std::string_view data)
{
    if (shape == SetDataShape::text)
        return true;
    // The class parses the data again for what it holds: no tree here.
    return shape_matches(shape, vljson::parse_shape(data));
}

bool ReadHasShape(SetDataShape shape, const vljson::fast_value& root)
{
    return shape == SetDataShape::text || shape_matches(shape, vljson::shape_of(root));
}

// The shape is checked before the call lock, so data of the wrong form fails without waiting for
// the device.
int RunParamSet(device* dev, int message, int type, const char* text)
{
    const std::string_view data(text);
    InitParamRegistry();
    CParamBase* obj = param_registry().Find(message);
    if (!obj)
        return vl_unknown_message;
    // A page that reads its request in place has it read once, here: the
    // shape check looks at the document the class then writes from, and
    // the data is never copied. Any other request, and a text the in-place
    // reader leaves to the JSON library, goes the class's own way.
    vljson::fast_document read;
    // Only a whole-page set (2000) can be read in place. If parse_terminated declines the text,
    // the set checks the data's shape and goes through DispatchParamSet with a copy of it.
    const bool in_place
        = type == 2000 && obj->SetReadsInPlace() && read.parse_terminated(data.data(), data.size());
    const SetDataShape shape = obj->SetShape(type);
    if (!(in_place ? ReadHasShape(shape, read.root()) : DataHasShape(shape, data)))
        return vl_fail;
    // Under the device's call lock. Its logout waits for the set, so that its
    // answer is the device's; one that begins during a logout sends nothing.
    const vlsdk::param_call running(dev);
    if (!running)
        return vl_fail;
    // The document parsed above goes straight to SetReadParam, so DispatchParamSet is skipped.
    if (in_place)
        return ParamSetResultCode(obj->SetReadParam(dev, read.root()));
    return ParamSetResultCode(DispatchParamSet(*obj, dev, type, std::string(data)));
}
