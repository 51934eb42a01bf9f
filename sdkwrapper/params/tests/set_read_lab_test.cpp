// Every page of a simulated recorder set with its own answer, as the device
// gave it and edited, read in place and by the JSON library alone: the same
// result and the same device afterwards, judged from the simulator's state.
#include "common/json_fast.h"
#include "param_lab.h"
#include "params/ParamRegistry.h"
#include "vl_sdk_wrapper.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace set_read_lab_test
{

namespace set_read_lab_test
{

class SetReadLab : public ParamLab
{
protected:
    static void SetUpTestSuite() { startParamLab(2, 17); }

    // A page's answer as the text the library wrote ("" when the query
    // failed).
    static std::string answer_of(device* d, int message)
    {
        const std::string json = R"({"message": )" + std::to_string(message) + R"(, "type": 1000})";
        std::vector<char> out(1 << 20);
        if (vl_query_param(d, json.c_str(), out.data(), int(out.size())) != vl_success)
            return "";
        return out.data();
    }

    // The set of `data` after a query (which the classes keep for their
    // sets), its result and the device's state after it.
    static std::string outcome(device* d, int n, int message, const std::string& data)
    {
        answer_of(d, message);
        const std::string json = R"({"message": )" + std::to_string(message) + R"(, "type": 2000})";
        const int result = vl_set_param(d, json.c_str(), data.c_str());
        return std::to_string(result) + " " + vljson::write_compact(state(n));
    }
};

// The answer as it came; with its first number changed; and in shapes the
// set refuses (a list with a null element first, a structure in a list).
std::vector<std::string> variants(const std::string& answer)
{
    std::vector<std::string> out { answer };
    const size_t colon = answer.find(":");
    const size_t digit = answer.find_first_of("0123456789", colon);
    if (colon != std::string::npos && digit != std::string::npos) {
        std::string edited = answer;
        edited[digit] = edited[digit] == '1' ? '2' : '1';
        out.push_back(edited);
    }
    if (answer.rfind("[{", 0) == 0)
        out.push_back("[null," + answer.substr(1));
    else if (answer.rfind("{", 0) == 0)
        out.push_back("[" + answer + "]");
    return out;
}

TEST_F(SetReadLab, EveryPageSetAsWithTheLibraryReader)
{
    const int n = 1;
    Json::Value s = recorder_state(16);
    s["disks"] = 4;
    s["alarm_in"] = 48;
    set(n, s);
    Login l;
    log_in(l, n);
    size_t pages = 0;
    for (const auto& e : DefaultParamTable()) {
        SCOPED_TRACE(e.class_name);
        const std::string answer = answer_of(l.dev, e.message);
        if (answer.empty())
            continue;
        ++pages;
        for (const std::string& data : variants(answer)) {
            std::string with_library;
            {
                vljson::library_parse_only library;
                with_library = outcome(l.dev, n, e.message, data);
            }
            const std::string read_in_place = outcome(l.dev, n, e.message, data);
            EXPECT_TRUE(read_in_place == with_library) << "data: " << data.substr(0, 120);
        }
    }
    EXPECT_GT(pages, 20u) << "the pages the recorder answered";
}

} // namespace set_read_lab_test

} // namespace set_read_lab_test
