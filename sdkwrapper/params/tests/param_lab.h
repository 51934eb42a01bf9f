#pragma once
// What the parameter pages' lab tests share: simulated devices logged in
// through the library, their pages read with vl_query_param and written
// with vl_set_param.
#include "common/json.h"
#include "core/device.h"
#include "params/ParamRegistry.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <utility>
#include <vector>

class ParamLab : public lab_session::DeviceLab
{
protected:
    // The lab with `devices` generated devices of `seed`, all of them
    // active, and the library's parameter table.
    static void startParamLab(int devices, int seed)
    {
        startLab(vltest::kPatientTimes,
            { "--generate", std::to_string(devices), "--seed", std::to_string(seed), "--inactive-percent",
                "0" });
        param_registry().SetTable(DefaultParamTable());
    }

    struct Login {
        device* dev = vl_create_device();
        lab_session::Session session;
        ~Login() { vl_destroy_device(dev); }
    };
    static void log_in(Login& l, int n)
    {
        ASSERT_EQ(login(l.dev, l.session, n), vl_success);
        ASSERT_TRUE(l.session.wait_status("success")) << l.session.status_list();
    }

    // A page's answer, parsed when the call succeeded; "data" goes with the
    // request when not empty.
    static std::pair<int, Json::Value> query(
        device* d, int message, int type = 1000, const std::string& data = "")
    {
        Json::Value request(Json::objectValue);
        request["message"] = message;
        request["type"] = type;
        if (!data.empty())
            request["data"] = data;
        std::vector<char> out(1 << 20);
        const int r = vl_query_param(d, vljson::write_compact(request).c_str(), out.data(), int(out.size()));
        return { r, r == vl_success ? lab_session::parse(out.data()) : Json::Value() };
    }
    static int set_page(device* d, int message, const Json::Value& data, int type = 2000)
    {
        const std::string json
            = R"({"message": )" + std::to_string(message) + R"(, "type": )" + std::to_string(type) + "}";
        return vl_set_param(d, json.c_str(), vljson::write_compact(data).c_str());
    }
};
