/*
 * Packs a JSON description into the bytes of one face or object report: a 12-byte report head,
 * then for each item a header built at full length and cut to its header_length, followed by its
 * blocks, then optionally one extra item holding a shared background. pictureOf turns each block
 * description into bytes, putReportTime and the little-endian put helpers fill header fields, and
 * tooLarge checks the running size against maxBytes after each item. The report head is written
 * last because its item count depends on whether the background item was added, and "cut" then
 * trims the finished bytes. Alongside the bytes, contents gathers each block in Base64 for the
 * control answer.
 */
#include "media/face_report_pack.h"

#include "common/crypto/base64.h"
#include "common/hex.h"
#include "common/json.h"
#include "session/snapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace devsim
{

namespace
{

// The report head holds the head length at 0, the item count at 4, the version in two bytes at 8
// and the shared-background flag at 10; byte 11 stays zero.
constexpr std::size_t kReportHead = 12;

// Writes the low 16 bits of v little-endian at `at` and `at + 1`; higher bits are dropped, and
// `out` must already hold those bytes.
void putReportU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
}

// Lowest byte first, so 0x01020304 becomes 04 03 02 01; every caller sizes the vector before
// writing.
void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// Stores the float's bit pattern as a little-endian word; memcpy copies the bits without reading a
// float through an integer pointer.
void putFloat(std::vector<std::uint8_t>& out, std::size_t at, float f)
{
    std::uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    putU32(out, at, w);
}

// A picture (or feature block) of a description; `item` and `block` vary the
// pattern of a sized one.
std::optional<std::vector<std::uint8_t>> pictureOf(const Json::Value& v, int channel, int item, int block,
    std::size_t maxBytes, const std::string& where, std::string& error)
{
    // An absent member gives an empty block, which callers treat as no block: its length field
    // stays zero.
    if (v.isNull())
        return std::vector<std::uint8_t>();
    if (v.isString() && v.asString() == "jpeg") {
        // An empty snapshot is reported as a failure, not passed on as an empty block.
        auto jpeg = snapshotJpeg(channel);
        if (jpeg.empty())
            error = where + ": the snapshot could not be made";
        return jpeg.empty() ? std::nullopt : std::optional(std::move(jpeg));
    }
    if (v.isObject()) {
        vljson::reader r(v, vljson::policy::exact, where + ".");
        if (r.has("hex")) {
            const auto bytes = vlhex::from_hex(r.text("hex"));
            // Bad hex digits or a malformed member fall through to the generic error at the end,
            // not the reader's own message.
            if (bytes && r.ok())
                return *bytes;
        } else if (r.has("text")) {
            const std::string text = r.text("text");
            if (r.ok())
                return std::vector<std::uint8_t>(text.begin(), text.end());
        } else if (r.has("size")) {
            long long size = 0;
            // The bound keeps any one block within a frame; several blocks together can still
            // exceed it, which tooLarge catches.
            r.read("size", size, 0, static_cast<long long>(maxBytes));
            if (r.ok()) {
                std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
                for (std::size_t i = 0; i < out.size(); ++i)
                    out[i] = std::uint8_t(i * 7 + std::size_t(item) * 31 + std::size_t(block) * 13);
                return out;
            }
        }
    }
    // Also reached for an object with none of the three keys.
    error = where + " must be \"jpeg\", {\"hex\"}, {\"text\"} or {\"size\"} (at most the frame)";
    return std::nullopt;
}

// "YYYY-MM-DD hh:mm:ss" into the item header's seven bytes at `at`.
bool putReportTime(std::vector<std::uint8_t>& header, std::size_t at, const std::string& text)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // A seventh conversion into `tail` succeeds only when characters follow the seconds, so
    // trailing text makes the count 7 and is refused.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return false;
    // The year is stored as its offset from 2000 in two bytes: 2024 is stored as 24, and 2000 to
    // 67535 fit.
    if (y < 2000 || y > 2000 + 65535)
        return false;
    // Each other field must only fit one byte; the calendar is not checked, so month 0 passes.
    for (int f : { mo, d, h, mi, s })
        if (f < 0 || f > 255)
            return false;
    putReportU16(header, at, std::uint32_t(y - 2000));
    header[at + 2] = std::uint8_t(mo);
    header[at + 3] = std::uint8_t(d);
    header[at + 4] = std::uint8_t(h);
    header[at + 5] = std::uint8_t(mi);
    header[at + 6] = std::uint8_t(s);
    return true;
}

Json::Value base64Of(const std::vector<std::uint8_t>& bytes)
{
    return vlsdk::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<PackedFaceReport> packRaw(const Json::Value& raw, std::size_t maxBytes, std::string& error)
{
    // A raw report skips all packing: kind and version are taken as given and the bytes are sent
    // unchanged.
    vljson::reader r(raw, vljson::policy::exact, "raw.");
    PackedFaceReport p;
    r.read("kind", p.kind);
    r.read("version", p.version);
    if (r.has("hex")) {
        const auto bytes = vlhex::from_hex(r.text("hex"));
        if (!bytes)
            r.fail("hex", "hex digits");
        else
            p.bytes = *bytes;
    } else {
        // Without "hex", the bytes come from "text".
        const std::string text = r.text("text");
        p.bytes.assign(text.begin(), text.end());
    }
    if (!r.ok()) {
        error = r.error();
        return std::nullopt;
    }
    // Unlike a packed report, an empty raw report is refused.
    if (p.bytes.empty() || p.bytes.size() > maxBytes) {
        error = "a raw report holds 1 byte to the frame's bound";
        return std::nullopt;
    }
    p.contents["length"] = Json::UInt64(p.bytes.size());
    return p;
}

} // namespace

std::size_t faceItemHeaderLength(int version)
{
    // Every version above 4 gets 112 bytes, which hold the attribute floats at 72 to 111.
    return version <= 2 ? 64 : version == 3 ? 68 : version == 4 ? 72 : 112;
}

std::optional<PackedFaceReport> packFaceReport(
    const Json::Value& description, std::size_t maxBytes, std::string& error)
{
    if (!description.isObject()) {
        error = "the report must be an object";
        return std::nullopt;
    }
    // A "raw" member wins over every other key of the description.
    if (description.isMember("raw"))
        return packRaw(description["raw"], maxBytes, error);

    vljson::reader top(description, vljson::policy::exact);
    // count stays -1 when absent, meaning the true item count is written; cut 0 trims nothing.
    int version = 5;
    top.read("version", version, 2, 65535);
    long long count = -1;
    top.read("count", count, 0, 0xFFFFFFFFll);
    long long cut = 0;
    top.read("cut", cut, 0, 1ll << 30);
    const Json::Value& items = description["items"];
    // An absent "items" gives a report without items.
    if (!top.ok() || !(items.isNull() || items.isArray())) {
        error = top.ok() ? "\"items\" must be a list" : top.error();
        return std::nullopt;
    }

    PackedFaceReport p;
    p.kind = 0;
    p.version = std::uint8_t(version);
    std::vector<std::uint8_t>& out = p.bytes;
    out.assign(kReportHead, 0);
    Json::Value contents(Json::arrayValue);
    const bool shared = description.isMember("background");
    // Each item header is built at full length and cut afterwards, so field offsets stay fixed
    // whatever header_length is.
    const std::size_t fullHeader = faceItemHeaderLength(version);

    // Called after each item is appended, so an oversized report fails as soon as it passes the
    // bound.
    auto tooLarge = [&] {
        if (out.size() <= maxBytes)
            return false;
        error = "the report does not fit one frame";
        return true;
    };

    const int n = int(items.size());
    for (int i = 0; i < n; ++i) {
        const Json::Value& item = items[i];
        const std::string where = "items[" + std::to_string(i) + "]";
        if (!item.isObject()) {
            error = where + " must be an object";
            return std::nullopt;
        }
        vljson::reader r(item, vljson::policy::exact, where + ".");
        int kind = 0, subtype = 0, score = 0;
        std::int32_t channel = 0;
        // The id defaults to the item's place counted from 1.
        std::uint32_t id = std::uint32_t(i + 1);
        long long headerLength = static_cast<long long>(fullHeader);
        r.read("kind", kind, 0, 255);
        r.read("subtype", subtype, 0, 255);
        r.read("score", score, 0, 255);
        r.read("channel", channel);
        r.read("id", id);
        // From 4, the length field alone, up to the version's full header length.
        r.read("header_length", headerLength, 4, static_cast<long long>(fullHeader));
        std::vector<std::uint8_t> header(fullHeader, 0);
        for (const char* key : { "start", "end" }) {
            // start goes to offset 36 and end to 44, seven bytes each.
            if (r.has(key) && !putReportTime(header, key[0] == 's' ? 36 : 44, r.text(key)))
                r.fail(key, "\"YYYY-MM-DD hh:mm:ss\" from 2000 on");
        }
        const Json::Value& attributes = item["attributes"];
        // Only the version-5 header has room for the attributes; older versions ignore them.
        if (!attributes.isNull() && version >= 5) {
            static const std::pair<const char*, std::size_t> kAttributes[]
                = { { "age", 72 }, { "beauty", 76 }, { "race", 92 }, { "expression", 96 }, { "gender", 100 },
                      { "glass_type", 104 }, { "mouth_mask", 108 } };
            for (const auto& [key, at] : kAttributes) {
                const Json::Value& a = attributes[key];
                if (a.isNull())
                    continue;
                // A non-number attribute fails the item at the check below, though its other
                // attributes are still written first.
                if (!a.isNumeric())
                    r.fail("attributes", "numbers");
                else
                    putFloat(header, at, a.asFloat());
            }
        }
        if (!r.ok()) {
            error = r.error();
            return std::nullopt;
        }
        // Blocks by their place; a block's length lives in the header at
        // 8, 12, 64 and 68, and only from the version that has it.
        static const char* const kBlockKeys[] = { "picture", "picture2", "feature", "background" };
        static const std::size_t kLengthAt[] = { 8, 12, 64, 68 };
        // Version 2 carries picture and picture2, version 3 adds feature, version 4 and later add
        // background; keys beyond the version are ignored.
        const int blocksOfVersion = version >= 4 ? 4 : version == 3 ? 3 : 2;
        std::vector<std::uint8_t> blocks[4];
        Json::Value itemContents(Json::objectValue);
        for (int b = 0; b < blocksOfVersion; ++b) {
            auto bytes
                = pictureOf(item[kBlockKeys[b]], channel, i, b, maxBytes, where + "." + kBlockKeys[b], error);
            if (!bytes)
                return std::nullopt;
            // A cut header leaves out the block whose length it no longer holds.
            if (kLengthAt[b] + 4 > std::size_t(headerLength))
                bytes->clear();
            blocks[b] = std::move(*bytes);
            if (!blocks[b].empty()) {
                putU32(header, kLengthAt[b], std::uint32_t(blocks[b].size()));
                itemContents["block" + std::to_string(b + 1)] = base64Of(blocks[b]);
            }
        }
        // These fields are written even where they lie past the cut; the resize below drops them.
        putU32(header, 0, std::uint32_t(headerLength));
        putU32(header, 4, std::uint32_t(channel));
        putU32(header, 16, id);
        header[54] = std::uint8_t(kind);
        header[56] = std::uint8_t(score);
        header[57] = std::uint8_t(subtype);
        header.resize(std::size_t(headerLength));
        out.insert(out.end(), header.begin(), header.end());
        // Blocks follow the header in place order; an empty one adds nothing.
        for (const auto& b : blocks)
            out.insert(out.end(), b.begin(), b.end());
        if (tooLarge())
            return std::nullopt;
        contents.append(std::move(itemContents));
    }
    std::uint32_t itemCount = std::uint32_t(n);
    if (shared) {
        // The shared background: one more item, its picture as block 1.
        auto bytes = pictureOf(description["background"], 0, n, 0, maxBytes, "background", error);
        if (!bytes)
            return std::nullopt;
        std::vector<std::uint8_t> header(fullHeader, 0);
        putU32(header, 0, std::uint32_t(fullHeader));
        putU32(header, 8, std::uint32_t(bytes->size()));
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), bytes->begin(), bytes->end());
        if (tooLarge())
            return std::nullopt;
        p.contents["background"] = base64Of(*bytes);
        ++itemCount;
    }
    putU32(out, 0, std::uint32_t(kReportHead));
    // A given count overrides the true one, which includes the background item.
    putU32(out, 4, count >= 0 ? std::uint32_t(count) : itemCount);
    putReportU16(out, 8, std::uint32_t(version));
    out[10] = shared ? 1 : 0;
    // The cut comes after the head is written, so the head and item headers still state the
    // untrimmed counts and lengths; a cut at or past the size empties the report, which is
    // refused.
    if (cut > 0)
        out.resize(out.size() - std::min(out.size(), std::size_t(cut)));
    if (out.empty()) {
        error = "\"cut\" leaves nothing";
        return std::nullopt;
    }
    p.contents["items"] = std::move(contents);
    // The size after the cut.
    p.contents["length"] = Json::UInt64(out.size());
    return p;
}

} // namespace devsim
