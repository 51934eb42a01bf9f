#pragma once
// Parameter classes made for the engine's tests: a list class over a
// 64-byte record with a field of every kind and rule, a structure class
// over the same record, and a list class over the stream record of
// message 570 (which the simulator keeps) for the lab.
#include "params/CParamRecords.h"
#include "params/ParamRegistry.h"
#include "vlnet.h"

namespace param_test
{

using namespace vlparam;

constexpr int kTestMessage = 9001; // the list class
constexpr int kTestStructMessage = 9002; // the structure class (written into the kept one)
constexpr int kTestZeroStructMessage = 9003; // the structure class (written into a zeroed one)
constexpr int kTestHeaderMessage = 9004; // the list class with a header sent back with its records
constexpr int kStreamMessage = VLNET_PARAM_MAIN_STREAM;
constexpr uint32_t kTestRecordSize = 64;

inline const field kPairFields[] = {
    num("A", 0, kind::u8),
    num("B", 1, kind::u8),
};
inline const field_table kPair = table_of(kPairFields);

// Offsets 0 to 63; bytes 62 and 63 are no field's (sent back as delivered).
inline const field kTestFields[] = {
    num("Mask", 4, kind::mask32, set_rule::query_only),
    num("U8", 8, kind::u8),
    bits("Flag", 9, 0, 1),
    bits("Mode", 9, 1, 3),
    num("U16", 10, kind::u16),
    num("S16", 12, kind::s16),
    num("Opt", 14, kind::u8, set_rule::if_present),
    num("Cmd", 15, kind::u8, set_rule::set_only),
    num("U32", 16, kind::u32),
    num("I32", 20, kind::i32),
    num("Mask32", 24, kind::mask32),
    num("U64", 28, kind::u64),
    text("Name", 36, 8),
    text("Short", 44, 4, text_read::ended_text_only, text_write::with_nul),
    ip4("Ip", 48),
    array("Bytes", 52, kind::u8, 2),
    array("Items", 54, kind::u16, 2, array_form::item),
    written_from(num("Echo", 58, kind::u8), "EchoSet"),
    object("Pair", 59, kPair),
    text("First", 61, 1, text_read::text_only),
};
inline const field_table kTestTable = table_of(kTestFields);

class TestList : public CParamList
{
public:
    TestList()
        : CParamList({ kTestMessage, kTestRecordSize, 0, kTestTable, false, 0 })
    {
    }
};

class TestStruct : public CParamStruct
{
public:
    TestStruct()
        : CParamStruct({ kTestStructMessage, kTestRecordSize, kTestTable, true, 0 })
    {
    }
};

class TestZeroStruct : public CParamStruct
{
public:
    TestZeroStruct()
        : CParamStruct({ kTestZeroStructMessage, kTestRecordSize, kTestTable, false, 0 })
    {
    }
};

class TestHeaderList : public CParamList
{
public:
    TestHeaderList()
        : CParamList({ kTestHeaderMessage, kTestRecordSize, 8, kTestTable, true, 5 })
    {
    }
};

// The stream record (VLNET_STREAM_PARAM) as far as the device reads it.
inline const field kResolutionFields[] = {
    num("Width", 4, kind::u16, set_rule::query_only),
    num("Height", 6, kind::u16, set_rule::query_only),
};
inline const field_table kResolution = table_of(kResolutionFields);
inline const field kStreamFields[] = {
    num("ChannelMask", 4, kind::mask32, set_rule::query_only),
    num("BitrateMode", 8, kind::u8),
    num("Bitrate", 9, kind::u8),
    num("CustomBitrate", 10, kind::u16),
    num("Fps", 17, kind::u8),
    num("ResolutionIndex", 18, kind::u8),
    object("Resolutions", 20, kResolution, 8, 12),
    num("VideoEncType", 118, kind::u8),
};
inline const field_table kStreamTable = table_of(kStreamFields);

class StreamList : public CParamList
{
public:
    StreamList()
        : CParamList({ kStreamMessage, VLNET_PARAM_STREAM_SIZE, 0, kStreamTable, false, 0 })
    {
    }
};

inline std::vector<ParamRegistryEntry> test_table()
{
    return {
        { kTestMessage, "TestList", MakeParam<TestList> },
        { kTestStructMessage, "TestStruct", MakeParam<TestStruct> },
        { kTestZeroStructMessage, "TestZeroStruct", MakeParam<TestZeroStruct> },
        { kTestHeaderMessage, "TestHeaderList", MakeParam<TestHeaderList> },
        { kStreamMessage, "StreamList", MakeParam<StreamList> },
    };
}

} // namespace param_test
