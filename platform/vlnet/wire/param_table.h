#pragma once
// The parameter messages both ends know (vlnet.h, VLNET_PARAM_*): one row
// per message with its form and sizes. The stand-in checks requests
// against it and devsim's rows take their sizes from it, so that the two
// cannot disagree about a message.
#include <cstddef>
#include <cstdint>

namespace vlwire
{

enum class ParamForm {
    Structure, // one record for the whole device
    PerChannel, // one record per selected channel (alarm input, IP channel ...), its mask word at offset 4
    List, // one record per item (users, disks ...), no selector
    HeaderOnly, // a query answers the header alone; a write is one structure of the header's size
    SelectedStructure, // one structure of the channel the request's selector names
};

struct ParamSizes {
    std::int32_t message;
    std::uint32_t recordSize; // 0: the message has no records (HeaderOnly)
    std::uint32_t headerSize; // 0: no header
    ParamForm form;
};

// Null for a message neither end knows.
const ParamSizes* paramSizes(std::int32_t message);
// Every row, in message order.
const ParamSizes* paramTableBegin();
const ParamSizes* paramTableEnd();

// The size of one record of a write: the record size, or the header's for
// a message that has only a header.
inline std::uint32_t writeRecordSize(const ParamSizes& p)
{
    return p.form == ParamForm::HeaderOnly ? p.headerSize : p.recordSize;
}

// The mask word of channel c that per-channel records carry at offset 4:
// bit c for channels 0 to 31, 0xFFFF0000 | c from 32 on.
constexpr std::uint32_t channelMaskWord(int c)
{
    return c < 32 ? 1u << c : 0xFFFF0000u | std::uint32_t(c);
}
// The channel a mask word names alone; kNoSingleChannel for a word that
// names none or several, or a channel beyond 255.
constexpr int kNoSingleChannel = -2;
int maskWordChannel(std::uint32_t word);

} // namespace vlwire
