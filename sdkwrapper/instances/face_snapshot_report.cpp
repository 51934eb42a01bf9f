#include "instances/face_snapshot_report.h"

#include "common/crypto/base64.h"
#include "common/json.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <json/value.h>

namespace vlsdk
{

namespace
{

constexpr std::size_t kReportHead = 11; // header length, count, version, flag
constexpr std::size_t kItemHeaderMax = 112;
using item_header = std::array<uint8_t, kItemHeaderMax>;

uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t i32(const uint8_t* p)
{
    return int32_t(u32(p));
}

uint16_t u16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

float f32(const uint8_t* p)
{
    const uint32_t word = u32(p);
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// Where the reading stands in the report; every check is in 64 bits, so no
// length a device writes can wrap it.
struct cursor {
    const uint8_t* data;
    uint64_t length;
    uint64_t at;

    bool fits(uint64_t n) const { return at <= length && n <= length - at; }
};

// Reads the item header at the cursor into `header` (its first min(L, 112)
// bytes; the rest zero, so that a short header never shows an earlier
// item's fields) and moves past its L bytes. False when L does not hold its
// own length word or the header reaches past the end.
bool read_item_header(cursor& c, item_header& header)
{
    if (!c.fits(4))
        return false;
    const uint32_t length = u32(c.data + c.at);
    if (length < 4 || !c.fits(length))
        return false;
    header.fill(0);
    std::memcpy(header.data(), c.data + c.at, std::min<std::size_t>(length, kItemHeaderMax));
    c.at += length;
    return true;
}

// Takes a block whose length field says `length` (none when not above 0):
// false when it reaches past the end; else its bytes go to `into`, or are
// skipped when its kind has no place for it (null).
bool take_block(cursor& c, int32_t length, std::string* into)
{
    if (length <= 0)
        return true;
    if (!c.fits(uint64_t(length)))
        return false;
    if (into)
        into->assign(reinterpret_cast<const char*>(c.data + c.at), std::size_t(length));
    c.at += uint64_t(length);
    return true;
}

uint32_t time_at(const item_header& h, std::size_t offset)
{
    return calendar_seconds(2000 + int64_t(u16(&h[offset])), h[offset + 2], h[offset + 3], h[offset + 4],
        h[offset + 5], h[offset + 6]);
}

int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1970-01-01 to the first of a month (1 to 12) of a proleptic
// Gregorian year.
int64_t days_to_month(int64_t year, int64_t month)
{
    year -= month <= 2;
    const int64_t era = floor_div(year, 400);
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The pictures of one snapshot as they go into its text: the shared
// background counts for a snapshot without its own.
std::size_t picture_text_size(const AICamSnapedInfo& s, const std::string& shared)
{
    auto encoded = [](const std::string& b) { return 4 * ((b.size() + 2) / 3); };
    const std::string& background = s.background.empty() ? shared : s.background;
    return encoded(s.face_picture) + encoded(s.second_face_picture) + encoded(s.object_picture_a)
        + encoded(s.object_picture_b) + encoded(background) + encoded(s.feature);
}

// The pictures of the texts. The JSON library escapes a text character by
// character, many times slower than the Base64 itself, and Base64 needs no
// escaping: each picture goes into the written text as a token ("@n", which
// no other member can be: every other value is a number) that fill()
// replaces with its Base64. The shared background is encoded once for every
// snapshot that shows it.
class picture_texts
{
public:
    explicit picture_texts(const std::string& shared)
        : m_shared(shared)
    {
    }
    // A token for the Base64 of `bytes` (not empty).
    Json::Value token(const std::string& bytes) { return use(add(bytes)); }
    // The token of the snapshot's background, or null for none.
    Json::Value background_of(const AICamSnapedInfo& s)
    {
        if (!s.background.empty())
            return token(s.background);
        if (m_shared.empty())
            return Json::Value();
        if (!m_shared_index)
            m_shared_index = add(m_shared);
        return use(*m_shared_index);
    }
    // The written text with every token replaced.
    std::string fill(const std::string& written) const
    {
        std::string out;
        out.reserve(written.size() + m_total);
        std::size_t at = 0;
        for (;;) {
            const std::size_t quote = written.find("\"@", at);
            if (quote == std::string::npos)
                break;
            const std::size_t end = written.find('"', quote + 2);
            const std::size_t index = std::stoul(written.substr(quote + 2, end - quote - 2));
            out.append(written, at, quote + 1 - at);
            out += m_texts.at(index);
            at = end;
        }
        out.append(written, at, std::string::npos);
        return out;
    }

private:
    std::size_t add(const std::string& bytes)
    {
        m_texts.push_back(base64_encode(bytes));
        return m_texts.size() - 1;
    }
    Json::Value use(std::size_t index)
    {
        m_total += m_texts[index].size();
        return "@" + std::to_string(index);
    }

    const std::string& m_shared;
    std::optional<std::size_t> m_shared_index;
    std::vector<std::string> m_texts;
    std::size_t m_total = 0; // Base64 bytes of every token handed out
};

void put_picture(Json::Value& o, const char* key, const std::string& bytes, picture_texts& pictures)
{
    if (!bytes.empty())
        o[key] = pictures.token(bytes);
}

void put_times(Json::Value& o, const AICamSnapedInfo& s)
{
    o["SnapId"] = Json::UInt(s.snap_id);
    o["Chn"] = Json::Int(s.channel);
    o["StartTime"] = Json::UInt(s.start_time);
    o["EndTime"] = Json::UInt(s.end_time);
}

Json::Value face_json(const AICamSnapedInfo& s, int version, picture_texts& pictures)
{
    Json::Value o(Json::objectValue);
    put_times(o, s);
    o["Score"] = s.score;
    if (version >= 5 && s.has_attributes) {
        Json::Value a(Json::objectValue);
        a["Age"] = int(s.age);
        a["Beauty"] = int(s.beauty);
        a["Expression"] = int(s.expression);
        a["Gender"] = int(s.gender);
        a["GlassType"] = int(s.glass_type);
        a["MouthMask"] = int(s.mouth_mask);
        a["Race"] = int(s.race);
        a["bFAttr"] = true;
        o["FaceAttr"] = std::move(a);
    }
    put_picture(o, "Image2", s.face_picture, pictures);
    put_picture(o, "Image3", s.second_face_picture, pictures);
    Json::Value back = pictures.background_of(s);
    if (!back.isNull())
        o["Image4"] = std::move(back);
    put_picture(o, "Feature", s.feature, pictures);
    return o;
}

Json::Value object_json(const AICamSnapedInfo& s, picture_texts& pictures)
{
    Json::Value o(Json::objectValue);
    put_times(o, s);
    o["Type"] = s.object_type;
    put_picture(
        o, "ObjectImage", s.object_picture_a.empty() ? s.object_picture_b : s.object_picture_a, pictures);
    Json::Value back = pictures.background_of(s);
    if (!back.isNull())
        o["Background"] = std::move(back);
    return o;
}

} // namespace

uint32_t calendar_seconds(
    int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    // Callers pass small fields (a 16-bit year, byte-sized others), so no
    // sum below can overflow 64 bits.
    const int64_t months = month - 1;
    const int64_t y = year + floor_div(months, 12);
    const int64_t m = months - floor_div(months, 12) * 12 + 1;
    const int64_t days = days_to_month(y, m) + day - 1;
    const int64_t total = days * 86400 + hour * 3600 + minute * 60 + second;
    return uint32_t(uint64_t(total));
}

int object_type_of(int kind, int subtype)
{
    switch (subtype) {
    case 0:
        return kind;
    case 1:
        return kind == 3 || kind == 4 ? kind : 7;
    case 2:
        return kind == 3 ? 5 : kind == 4 ? 6 : 7;
    default:
        return 7;
    }
}

int8_t attribute_byte(float value)
{
    const double v = value;
    if (!(v >= -2147483648.0 && v < 2147483648.0))
        return 0; // the lowest 32-bit value, whose low byte is 0
    const auto whole = int32_t(v);
    return int8_t(uint8_t(uint32_t(whole) & 0xFFu));
}

std::optional<snapshot_report> read_snapshot_report(const uint8_t* data, std::size_t length)
{
    if (!data || length < kReportHead)
        return std::nullopt;
    const uint32_t header_length = u32(data);
    uint32_t count = u32(data + 4);
    const uint16_t version = u16(data + 8);
    const bool shared = data[10] != 0;
    if (header_length > length || version < 2)
        return std::nullopt;
    if (shared) {
        if (count == 0)
            return std::nullopt;
        --count;
    }
    if (count > kMaxSnapshotItems)
        return std::nullopt;

    snapshot_report report;
    report.version = version;
    cursor c { data, length, header_length };
    item_header h;
    for (uint32_t i = 0; i < count; ++i) {
        if (!read_item_header(c, h))
            return std::nullopt;
        AICamSnapedInfo s;
        s.channel = i32(&h[4]);
        s.snap_id = u32(&h[16]);
        s.start_time = time_at(h, 36);
        s.end_time = time_at(h, 44);
        const int kind = h[54];
        s.score = h[56];
        s.object_type = object_type_of(kind, h[57]);
        if (version >= 5) {
            s.has_attributes = true;
            s.age = attribute_byte(f32(&h[72]));
            s.beauty = attribute_byte(f32(&h[76]));
            s.race = attribute_byte(f32(&h[92]));
            s.expression = attribute_byte(f32(&h[96]));
            s.gender = attribute_byte(f32(&h[100]));
            s.glass_type = attribute_byte(f32(&h[104]));
            s.mouth_mask = attribute_byte(f32(&h[108]));
        }
        const bool face = kind == 0;
        const bool object = kind >= 1 && kind <= 6;
        std::string* block1 = face ? &s.face_picture
            : !object              ? nullptr
            : kind % 2 == 1        ? &s.object_picture_a
                                   : &s.object_picture_b;
        if (!take_block(c, i32(&h[8]), block1)
            || !take_block(c, i32(&h[12]), face ? &s.second_face_picture : nullptr))
            return std::nullopt;
        if (version >= 3 && !take_block(c, i32(&h[64]), face ? &s.feature : nullptr))
            return std::nullopt;
        if (version >= 4 && !take_block(c, i32(&h[68]), face || object ? &s.background : nullptr))
            return std::nullopt;
        // Feature data is 32-bit words: a ragged end is no word.
        s.feature.resize(s.feature.size() / 4 * 4);
        (face ? report.faces : report.objects).push_back(std::move(s));
    }
    if (shared) {
        if (!read_item_header(c, h) || !take_block(c, i32(&h[8]), &report.shared_background))
            return std::nullopt;
    }
    return report;
}

std::optional<snapshot_report_texts> snapshot_report_json(const snapshot_report& report)
{
    std::size_t picture_bytes = 0;
    for (const auto* list : { &report.faces, &report.objects })
        for (const AICamSnapedInfo& s : *list) {
            picture_bytes += picture_text_size(s, report.shared_background);
            if (picture_bytes > kMaxSnapshotPictureText)
                return std::nullopt;
        }
    picture_texts pictures(report.shared_background);
    snapshot_report_texts texts;
    if (!report.faces.empty()) {
        Json::Value list(Json::arrayValue);
        for (const AICamSnapedInfo& s : report.faces)
            list.append(face_json(s, report.version, pictures));
        Json::Value root(Json::objectValue);
        root["FaceInfo"] = std::move(list);
        texts.faces = pictures.fill(vljson::write_styled(root));
    }
    if (!report.objects.empty()) {
        Json::Value list(Json::arrayValue);
        for (const AICamSnapedInfo& s : report.objects)
            list.append(object_json(s, pictures));
        Json::Value root(Json::objectValue);
        root["SnapedObjInfo"] = std::move(list);
        texts.objects = pictures.fill(vljson::write_styled(root));
    }
    return texts;
}

std::string snapshot_report_header(int type, int version)
{
    Json::Value header(Json::objectValue);
    header["report type"] = type;
    header["version"] = version;
    return vljson::write_styled(header);
}

} // namespace vlsdk
