#include "params/CParamBase.h"

#include "params/param_requests.h"

#include <algorithm>
#include <utility>

const char* const kParamAnswerErr = "err";
const char* const kParamAnswerNoRight = "no_right";

namespace
{

constexpr size_t kKeptAnswer = size_t(4) << 20;
thread_local std::string t_answer;

} // namespace

std::string TakeAnswerBuffer()
{
    std::string answer = std::move(t_answer);
    t_answer = std::string();
    answer.clear();
    return answer;
}

void KeepAnswerBuffer(std::string answer)
{
    if (answer.capacity() <= t_answer.capacity() || answer.capacity() > kKeptAnswer)
        return;
    t_answer = std::move(answer);
}

CParamBase::CParamBase() = default;
CParamBase::~CParamBase() = default;

std::string CParamBase::QueryParamWithData(device*, std::string)
{
    return kParamAnswerErr;
}

std::string CParamBase::QueryParam(device*, bool)
{
    return kParamAnswerErr;
}

std::string CParamBase::GetCachedParam(device*)
{
    return kParamAnswerErr;
}

std::string CParamBase::QueryChannelParam(device*, int)
{
    return kParamAnswerErr;
}

std::string CParamBase::QueryParamByIndex(device*, int)
{
    return kParamAnswerErr;
}

std::string CParamBase::QueryTemporaryParam(device*)
{
    return kParamAnswerErr;
}

int CParamBase::SetParam(device*, std::string)
{
    return kParamSetFailed;
}

int CParamBase::SetReadParam(device*, const vljson::fast_value&)
{
    return kParamSetFailed;
}

int CParamBase::SetChannelParam(device*, int, std::string)
{
    return kParamSetFailed;
}

int CParamBase::SetPassword(device*, std::string)
{
    return kParamSetFailed;
}

int CParamBase::SetUserAndPassword(device*, std::string)
{
    return kParamSetFailed;
}

SetDataShape CParamBase::SetShape(int) const
{
    return SetDataShape::text;
}

SetDataShape CParamBase::PageShape(int type, SetDataShape page)
{
    return type == 2000 ? page : SetDataShape::text;
}

SetDataShape CParamBase::ChannelShape(int type)
{
    return static_cast<unsigned>(type) <= 254u ? SetDataShape::object : SetDataShape::text;
}

void CParamBase::ForgetDevice(device* dev)
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    m_cache.erase(dev);
    m_forgotten.emplace_back(m_forgets++, dev);
    // Only the forgets during a running call matter, and a call that saw
    // more than this many go by keeps nothing (Commit); older ones are let
    // go.
    constexpr size_t kRemembered = 256;
    if (m_forgotten.size() > kRemembered)
        m_forgotten.pop_front();
}

CParamBase::StateCopy CParamBase::CopyState(device* dev) const
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    StateCopy copy;
    copy.forgets = m_forgets;
    auto it = m_cache.find(dev);
    if (it != m_cache.end())
        copy.state = it->second;
    return copy;
}

void CParamBase::Commit(device* dev, StateCopy copy)
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    if (copy.forgets != m_forgets) {
        // Forgets during the call: was this device one of them? When the
        // record of them no longer reaches back that far, keep nothing.
        if (m_forgotten.empty() || m_forgotten.front().first > copy.forgets)
            return;
        for (const auto& forgotten : m_forgotten) {
            if (forgotten.first >= copy.forgets && forgotten.second == dev)
                return;
        }
    }
    m_cache[dev] = std::move(copy.state);
}

int CParamBase::StateToSet(device* dev, StateCopy& copy, const std::function<std::string()>& query)
{
    copy = CopyState(dev);
    if (PageKept(copy.state))
        return kParamSetDone;
    std::string answer = query ? query() : QueryParam(dev, false);
    int asked = kParamSetDone;
    if (answer == kParamAnswerNoRight)
        asked = kParamSetNoRight;
    else if (answer == kParamAnswerErr)
        asked = kParamSetFailed;
    KeepAnswerBuffer(std::move(answer));
    if (asked == kParamSetDone)
        copy = CopyState(dev);
    return asked;
}

// ---- Parts ----

namespace
{

// The set result of a query's answer: kParamSetDone for an answer.
int asked_result(const std::string& answer)
{
    if (answer == kParamAnswerNoRight)
        return kParamSetNoRight;
    if (answer == kParamAnswerErr)
        return kParamSetFailed;
    return kParamSetDone;
}

// The network SDK's query of one part into `bytes`; its result.
int ask_part(device* dev, const PagePart& part, bool defaults, std::vector<uint8_t>& bytes)
{
    if (!part.records) {
        bytes = SizedStructure(part.size);
        return QueryStructure(dev, part.command, bytes, defaults);
    }
    ParamRecordScratch scratch;
    const int result = QueryEveryChannel(dev, defaults, part.command, part.size, 0, scratch);
    bytes = std::move(scratch.records);
    return result;
}

// The network SDK's set of one part; its result.
int send_part(device* dev, const PagePart& part, const std::vector<uint8_t>& bytes)
{
    if (!part.records)
        return SendStructure(dev, part.command, bytes);
    return SendParamList(dev, part.command, bytes.data(), bytes.size() / part.size, nullptr, 0);
}

} // namespace

const PagePart* CParamBase::PartOf(int command) const
{
    for (const PagePart& part : m_parts) {
        if (part.command == command)
            return &part;
    }
    return nullptr;
}

std::string CParamBase::QueryParts(device* dev, const std::vector<PartAsk>& asks,
    const std::function<std::string(const ParamDeviceState&)>& answer)
{
    // A request the page did not declare is none it may ask.
    if (!std::all_of(
            asks.begin(), asks.end(), [&](const PartAsk& ask) { return PartOf(ask.command) != nullptr; }))
        return kParamAnswerErr;
    StateCopy copy = CopyState(dev);
    std::map<int, std::vector<uint8_t>> read;
    for (const PartAsk& ask : asks) {
        std::vector<uint8_t> bytes;
        const int result = ask_part(dev, *PartOf(ask.command), ask.defaults, bytes);
        if (!StructureAnswered(result)) {
            // Not read whole: nothing of it is answered, and nothing of the
            // page is kept, so that a later set asks the device first
            // rather than write over parts of another time.
            copy.state.parts.clear();
            Commit(dev, std::move(copy));
            return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
        }
        read[ask.command] = std::move(bytes);
    }
    copy.state.parts = std::move(read);
    std::string text = answer(copy.state);
    Commit(dev, std::move(copy));
    return text;
}

int CParamBase::PartsToSet(
    device* dev, StateCopy& copy, const std::vector<int>& needed, const std::function<std::string()>& query)
{
    copy = CopyState(dev);
    // A part the page did not declare is none it may send: nothing asked.
    if (!std::all_of(needed.begin(), needed.end(), [&](int command) { return PartOf(command) != nullptr; }))
        return kParamSetFailed;
    auto all_kept = [&] {
        return std::all_of(
            needed.begin(), needed.end(), [&](int command) { return copy.state.parts.count(command) != 0; });
    };
    if (all_kept())
        return kParamSetDone;
    std::string answer = query();
    const int asked = asked_result(answer);
    KeepAnswerBuffer(std::move(answer));
    if (asked != kParamSetDone)
        return asked;
    copy = CopyState(dev);
    // A query that answered without every needed part (data it was asked
    // with that does not ask them) gives the set nothing to write over.
    return all_kept() ? kParamSetDone : kParamSetFailed;
}

int CParamBase::SendParts(device* dev, StateCopy copy, std::vector<PartToSend> parts)
{
    // Every part is checked before anything is sent: only a declared part
    // the handle read from the device goes out, each once.
    for (size_t i = 0; i < parts.size(); ++i) {
        const PagePart* part = PartOf(parts[i].command);
        if (!part || !copy.state.parts.count(parts[i].command))
            return kParamSetFailed;
        if (part->records ? parts[i].bytes.size() % part->size != 0 : parts[i].bytes.size() != part->size)
            return kParamSetFailed;
        for (size_t j = 0; j < i; ++j) {
            if (parts[j].command == parts[i].command)
                return kParamSetFailed;
        }
    }
    // In the declared order, whatever order the class listed them in.
    auto order = [&](const PartToSend& p) { return PartOf(p.command) - m_parts.data(); };
    std::stable_sort(parts.begin(), parts.end(),
        [&](const PartToSend& a, const PartToSend& b) { return order(a) < order(b); });

    bool failed = false;
    for (PartToSend& sent : parts) {
        const PagePart& part = *PartOf(sent.command);
        if (failed && part.after_taken)
            continue;
        const int result = send_part(dev, part, sent.bytes);
        if (result == 2) {
            // Refused: the device changed nothing of it, and nothing more
            // goes.
            Commit(dev, std::move(copy));
            return kParamSetNoRight;
        }
        if (result == 0) {
            failed = true;
            continue;
        }
        copy.state.parts[sent.command] = std::move(sent.bytes);
    }
    Commit(dev, std::move(copy));
    return failed ? kParamSetFailed : kParamSetDone;
}

Json::Value CParamBase::CachedDocument(device* dev) const
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    auto it = m_cache.find(dev);
    return it == m_cache.end() ? Json::Value() : it->second.document;
}

void CParamBase::StoreDocument(device* dev, Json::Value document)
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    m_cache[dev].document = std::move(document);
}

int CParamBase::UpdateCache(device* dev, const std::function<int(Json::Value& document)>& change)
{
    StateCopy copy = CopyState(dev);
    const int result = change(copy.state.document);
    if (result == kParamSetDone)
        Commit(dev, std::move(copy));
    return result;
}
