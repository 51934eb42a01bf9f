// The stand-in's configuration transfer against simulated devices: the
// export's handler runs once, on the calling thread, and may call VLNet
// on the same connection; an import answers 1, 2 or 0 as the device does.
#include "events.h"
#include "support/vlnet_lab.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace config_transfer_lab_test
{

using vltest::Events;
using vltest::startV1;

namespace
{

const char* kPassword = "Admin_123";

// Each test in this suite uses its own device index. Device 1's guest user, added by the second
// test, never reaches device 0, which the first test logs into as admin.
class ConfigTransfer : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // Three devices are generated from a fixed seed with an inactive share of 0, so ip(0) and
        // ip(1) each name a device that can be logged into, and every run sees the same devices.
        startLab(vltest::kPatientTimes, { "--generate", "3", "--seed", "4", "--inactive-percent", "0" });
    }
    // Reads device n's address from the lab's state record.
    static std::string ip(int n) { return state(n)["network"]["ip"].asString(); }
};

// Holds what onBlock saw, so the test can check it after VLNetExportBackupNew returns. handle must
// be set before the export because the handler makes its nested call on it.
struct Export {
    int handle = 0;
    int calls = 0;
    std::thread::id thread;
    std::vector<char> block;
    // Stays -1 unless the handler runs, so ASSERT_GT(e.length, 0) also fails when no block was
    // delivered.
    int length = -1;
    int nestedInfo = -1; // VLNetGetDevInfo's result inside the handler
};

// Counts its calls, notes the calling thread and copies the block. It then calls VLNetGetDevInfo
// on the same handle from inside the callback, to show that a second call on a busy connection is
// still answered.
void VLNET_CALL onBlock(const char* block, int32_t length, void* context)
{
    auto* e = static_cast<Export*>(context);
    ++e->calls;
    e->thread = std::this_thread::get_id();
    e->length = length;
    // The block is VLNET_PARAM_IMPORT_HEAD_SIZE header bytes followed by length data bytes. All of
    // it is copied so the test can read the name inside it and later load back only the data part.
    e->block.assign(block, block + VLNET_PARAM_IMPORT_HEAD_SIZE + length);
    VLNET_DEVICE_INFO info;
    e->nestedInfo = VLNetGetDevInfo(e->handle, &info, sizeof info);
}

} // namespace

TEST_F(ConfigTransfer, TheExportHandlerRunsOnceOnTheCallersThreadAndMayCallVlnet)
{
    Events ev;
    int h = startV1(ev, ip(0), "admin", kPassword, VLNET_PROTOCOL_MEDIA);
    ASSERT_TRUE(ev.waitStatus(101));
    Export e;
    e.handle = h;
    VLNET_EXPORT_BACKUP request { &e, &onBlock };
    // The handler has already run when this returns 1, so calls, thread and nestedInfo are checked
    // at once with no waiting.
    EXPECT_EQ(VLNetExportBackupNew(h, &request), 1);
    EXPECT_EQ(e.calls, 1);
    EXPECT_EQ(e.thread, std::this_thread::get_id());
    EXPECT_EQ(e.nestedInfo, 1) << "a second call on the same connection is answered";
    ASSERT_GT(e.length, 0);
    // Reads a terminated string starting at offset 8 of the copied block and compares it with the
    // device's name in the lab state.
    EXPECT_EQ(std::string(e.block.data() + 8), state(0)["name"].asString());

    // The block loads back: 1. What the device cannot read: 0.
    auto record = std::make_unique<VLNET_PARAM_IMPORT>();
    // Zeroing leaves every unused field and data byte at 0. size must be the full record size,
    // because a size of 40 below is refused.
    std::memset(record.get(), 0, sizeof *record);
    record->size = sizeof *record;
    record->length = uint32_t(e.length);
    // Only the data part goes back; the header the export delivered stays behind.
    std::memcpy(record->data, e.block.data() + VLNET_PARAM_IMPORT_HEAD_SIZE, std::size_t(e.length));
    EXPECT_EQ(VLNetRemoteParamImportNew(h, record.get()), 1);
    record->length = 5;
    std::memcpy(record->data, "junk!", 5);
    EXPECT_EQ(VLNetRemoteParamImportNew(h, record.get()), 0);
    record->length = VLNET_PARAM_IMPORT_DATA_MAX + 1;
    EXPECT_EQ(VLNetRemoteParamImportNew(h, record.get()), 0) << "refused before sending";
    record->length = 5;
    // A size other than sizeof *record is refused even with a valid length of 5.
    record->size = 40;
    EXPECT_EQ(VLNetRemoteParamImportNew(h, record.get()), 0);
    EXPECT_EQ(VLNetRemoteParamImportNew(h, nullptr), 0);

    // No handler, no export.
    VLNET_EXPORT_BACKUP none { &e, nullptr };
    // With no handler there is nowhere to deliver the block, so the export answers 0 and calls
    // stays at 1.
    EXPECT_EQ(VLNetExportBackupNew(h, &none), 0);
    EXPECT_EQ(VLNetExportBackupNew(h, nullptr), 0);
    EXPECT_EQ(e.calls, 1);
    VLNetConnectionStop(&h);
    EXPECT_EQ(VLNetExportBackupNew(h, &request), 0) << "a stopped connection";
    EXPECT_EQ(e.calls, 1);
}

TEST_F(ConfigTransfer, AUserWithoutTheSettingsRightGetsTwoAndNoBlock)
{
    // The guest is added to device 1 only, with its settings right set to false.
    sim->must(R"({"cmd":"set","device":1,"state":{"users":[{"name":"guest","password":"Guest_123",)"
              R"("rights":{"settings":false}}]}})");
    Events ev;
    int h = startV1(ev, ip(1), "guest", "Guest_123", VLNET_PROTOCOL_MEDIA);
    ASSERT_TRUE(ev.waitStatus(101));
    Export e;
    e.handle = h;
    VLNET_EXPORT_BACKUP request { &e, &onBlock };
    // The export is refused with 0 and the handler never runs. The import below answers 2, the
    // device's refusal, unlike the 0 that an unreadable record gets.
    EXPECT_EQ(VLNetExportBackupNew(h, &request), 0);
    EXPECT_EQ(e.calls, 0);
    auto record = std::make_unique<VLNET_PARAM_IMPORT>();
    std::memset(record.get(), 0, sizeof *record);
    record->size = sizeof *record;
    EXPECT_EQ(VLNetRemoteParamImportNew(h, record.get()), 2);
    VLNetConnectionStop(&h);
}

} // namespace config_transfer_lab_test
