// VLSDKWrapper installed as a library and used as one: `cmake --install`
// of this build into a fresh prefix, the installed tree's files and their
// run paths (readelf -d: a SONAME, only $ORIGIN-relative RUNPATH entries),
// the example client of sdkwrapper/examples built from that tree alone with
// every warning an error, once through find_package(VLSDKWrapper), once
// through pkg-config and once through pkg-config relative to itself into
// the prefix's bin/, and run against a simulated recorder: the device sees
// the logins, the image settings asked for and the live stream opened, and
// the client counts the pictures it showed. A consumer of another build type
// with a multi-configuration generator builds it too. Then the prefix moves:
// the client linked against its old place no longer starts, the one
// relative to itself still works. The integrator's page names the
// libraries the installed ones need and both version numbers as they are.
// Nothing of the tree is built again.
#include "lab_session.h"
#include "support/lab.h"
#include "support/process.h"
#include "vl_sdk_wrapper.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace install_lab_test
{

namespace fs = std::filesystem;

namespace
{

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a command, its output into `log`; its exit status.
int run_logged(const std::vector<std::string>& argv, const std::string& log, int timeout_ms = 600000)
{
    vltest::Process p(argv, log);
    const int status = p.wait(timeout_ms);
    return status;
}

int exit_code(int status)
{
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The dynamic section of an ELF file as readelf prints it.
std::string dynamic_section(const std::string& file, const std::string& log)
{
    vltest::Process p({ "readelf", "-d", file }, log);
    EXPECT_EQ(exit_code(p.wait(60000)), 0) << file;
    return read_file(log);
}

// The entries of the RUNPATH (and RPATH) lines: "[a:b]" -> a, b.
std::vector<std::string> run_paths(const std::string& dynamic)
{
    std::vector<std::string> out;
    const std::regex line(R"(\((RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[([^\]]*)\])");
    for (auto it = std::sregex_iterator(dynamic.begin(), dynamic.end(), line); it != std::sregex_iterator();
         ++it) {
        std::stringstream entries((*it)[2].str());
        for (std::string e; std::getline(entries, e, ':');)
            out.push_back(e);
    }
    return out;
}

// Whether the loader finds every library a program or library needs.
bool loads(const std::string& file, const std::string& log)
{
    vltest::Process p({ "env", "LD_TRACE_LOADED_OBJECTS=1", "/lib64/ld-linux-x86-64.so.2", file }, log);
    return exit_code(p.wait(60000)) == 0 && read_file(log).find("not found") == std::string::npos;
}

class InstallLab : public lab_session::DeviceLab
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes, { "--generate", "4", "--seed", "17", "--inactive-percent", "0" });
    }
};

} // namespace

TEST_F(InstallLab, TheInstalledTreeBuildsAndRunsTheExampleBothWays)
{
    vltest::TempDir tmp;
    const std::string build = fs::path(vltest::buildBin()).parent_path().string();
    const std::string source = vltest::sourceDir();
    const std::string prefix = tmp.file("prefix");

    ASSERT_EQ(
        exit_code(run_logged({ "cmake", "--install", build, "--prefix", prefix }, tmp.file("install.log"))),
        0)
        << read_file(tmp.file("install.log"));

    // The files, and the library's names.
    for (const char* f : { "include/vl_sdk_wrapper.h", "include/vl_api.h", "include/vl_version.h",
             "lib/libVLSDKWrapper.so.1", "lib/libVLNet.so", "lib/libVLPlay.so",
             "lib/pkgconfig/vlsdkwrapper.pc", "lib/cmake/VLSDKWrapper/VLSDKWrapperConfig.cmake",
             "lib/cmake/VLSDKWrapper/VLSDKWrapperConfigVersion.cmake", "bin/devsim",
             "share/doc/vlsdkwrapper/INTEGRATING.md" })
        EXPECT_TRUE(fs::exists(prefix + "/" + f)) << f;
    const std::string lib = prefix + "/lib/libVLSDKWrapper.so";
    ASSERT_TRUE(fs::is_symlink(lib));
    EXPECT_EQ(fs::read_symlink(lib).string(), "libVLSDKWrapper.so.1");
    ASSERT_TRUE(fs::is_symlink(lib + ".1"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(prefix + "/lib") / fs::read_symlink(lib + ".1")));

    // Run paths: relative to the file, never a folder of the build.
    const std::string dynamic = dynamic_section(lib + ".1", tmp.file("readelf-lib.log"));
    EXPECT_NE(dynamic.find("Library soname: [libVLSDKWrapper.so.1]"), std::string::npos) << dynamic;
    std::vector<std::string> binaries
        = { lib + ".1", prefix + "/lib/libVLNet.so", prefix + "/lib/libVLPlay.so", prefix + "/bin/devsim" };
    if (fs::exists(prefix + "/bin/dorvex-device-config")) {
        binaries.push_back(prefix + "/bin/dorvex-device-config");
        // What the program reads beside itself.
        EXPECT_TRUE(fs::exists(prefix + "/bin/config.xml"));
        EXPECT_TRUE(fs::exists(prefix + "/bin/Language/ENU.xml"));
    }
    for (const std::string& binary : binaries) {
        const std::string d = dynamic_section(binary, tmp.file("readelf.log"));
        for (const std::string& entry : run_paths(d))
            EXPECT_EQ(entry.rfind("$ORIGIN", 0), 0u) << binary << ": " << entry;
        EXPECT_EQ(d.find(build), std::string::npos) << binary << " names the build folder";
        EXPECT_TRUE(loads(binary, tmp.file("loads.log"))) << binary << "\n"
                                                          << read_file(tmp.file("loads.log"));
    }
    EXPECT_EQ(exit_code(run_logged({ prefix + "/bin/devsim", "--help" }, tmp.file("devsim-help.log"))), 0);

    // What the integrator's page says of the installed libraries: every
    // system library they need, and the two version numbers.
    const std::string integrating = read_file(source + "/docs/INTEGRATING.md");
    for (const char* installed : { "lib/libVLSDKWrapper.so.1", "lib/libVLNet.so", "lib/libVLPlay.so" }) {
        const std::string d = dynamic_section(prefix + "/" + installed, tmp.file("readelf-needed.log"));
        const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
        for (auto it = std::sregex_iterator(d.begin(), d.end(), needed); it != std::sregex_iterator(); ++it) {
            const std::string soname = (*it)[1].str();
            if (soname.rfind("libVL", 0) == 0)
                continue; // ours, installed beside it
            EXPECT_NE(integrating.find("`" + soname + "`"), std::string::npos)
                << installed << " needs " << soname << ", which docs/INTEGRATING.md does not name";
        }
    }
    std::smatch pc_version;
    const std::string pc = read_file(prefix + "/lib/pkgconfig/vlsdkwrapper.pc");
    ASSERT_TRUE(std::regex_search(pc, pc_version, std::regex(R"(Version: (\S+))"))) << pc;
    EXPECT_NE(integrating.find("(" + pc_version[1].str() + " in this tree)"), std::string::npos)
        << "docs/INTEGRATING.md names another version of the library than " << pc_version[1].str();
    char interface_level[16] = {};
    ASSERT_EQ(vl_get_sdk_version(interface_level, sizeof interface_level), vl_success);
    EXPECT_NE(integrating.find("\"" + std::string(interface_level) + "\""), std::string::npos)
        << "docs/INTEGRATING.md names another answer of vl_get_sdk_version than " << interface_level;

    // The example, built from the installed tree alone, every warning an
    // error: with CMake, with pkg-config, and with pkg-config relative to
    // itself into the prefix's bin/.
    const std::string examples = source + "/sdkwrapper/examples";
    const std::string strict = "-Wall -Wextra -Werror";
    const std::string by_cmake = tmp.file("by-cmake");
    ASSERT_EQ(exit_code(run_logged({ "cmake", "-S", examples, "-B", by_cmake, "-DCMAKE_PREFIX_PATH=" + prefix,
                                       "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_C_FLAGS=" + strict },
                  tmp.file("configure.log"))),
        0)
        << read_file(tmp.file("configure.log"));
    ASSERT_EQ(exit_code(run_logged({ "cmake", "--build", by_cmake }, tmp.file("build.log"))), 0)
        << read_file(tmp.file("build.log"));
    const std::string pkg_config_path = "PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig";
    const std::string by_pkg_config = tmp.file("by-pkg-config");
    fs::create_directories(by_pkg_config);
    ASSERT_EQ(exit_code(run_logged({ "env", pkg_config_path, "make", "-C", examples, "OUT=" + by_pkg_config,
                                       "CFLAGS=-O2 " + strict },
                  tmp.file("make.log"))),
        0)
        << read_file(tmp.file("make.log"));
    ASSERT_EQ(exit_code(run_logged({ "env", pkg_config_path, "make", "-C", examples, "OUT=" + prefix + "/bin",
                                       "RELOCATABLE=1", "CFLAGS=-O2 " + strict },
                  tmp.file("make-relocatable.log"))),
        0)
        << read_file(tmp.file("make-relocatable.log"));
    for (const std::string& entry :
        run_paths(dynamic_section(prefix + "/bin/preview_frames", tmp.file("readelf-relocatable.log"))))
        EXPECT_EQ(entry, "$ORIGIN/../lib");

    // A consumer of other build types than the library's, with a generator
    // of several configurations: the package maps each to the one it holds.
    const std::string multi = tmp.file("by-cmake-multi");
    ASSERT_EQ(exit_code(run_logged({ "cmake", "-S", examples, "-B", multi, "-G", "Ninja Multi-Config",
                                       "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_C_FLAGS=" + strict },
                  tmp.file("configure-multi.log"))),
        0)
        << read_file(tmp.file("configure-multi.log"));
    EXPECT_TRUE(std::regex_search(read_file(tmp.file("configure-multi.log")),
        std::regex(R"(VLSDKWrapper )" + pc_version[1].str() + R"(, installed as [A-Z]+)")))
        << read_file(tmp.file("configure-multi.log"));
    for (const char* config : { "Debug", "Release" }) {
        ASSERT_EQ(exit_code(run_logged(
                      { "cmake", "--build", multi, "--config", config }, tmp.file("build-multi.log"))),
            0)
            << config << "\n"
            << read_file(tmp.file("build-multi.log"));
        const std::string program = multi + "/" + config + "/preview_frames";
        EXPECT_TRUE(loads(program, tmp.file("loads.log"))) << program << "\n"
                                                           << read_file(tmp.file("loads.log"));
        // Without arguments it prints its use and ends with 2: it started.
        EXPECT_EQ(exit_code(run_logged({ program }, tmp.file("usage.log"))), 2)
            << read_file(tmp.file("usage.log"));
    }

    // Both run against a recorder.
    const int n = first("nvr");
    const std::string ip = state(n)["network"]["ip"].asString();
    // Everything the device received since the last call, by kind (each
    // request is noted before the device answers it).
    auto received = [&] {
        Json::Value r(Json::objectValue);
        r["cmd"] = "received";
        r["device"] = n;
        r["clear"] = true;
        std::map<std::string, std::vector<Json::Value>> by_kind;
        const Json::Value list = sim->must(r)["received"];
        for (const Json::Value& e : list)
            by_kind[e["what"].asString()].push_back(e);
        return by_kind;
    };
    auto runs_against_the_recorder = [&](const std::string& program) {
        received();
        const std::string log = tmp.file("run.log");
        EXPECT_EQ(
            exit_code(run_logged({ program, ip, "admin", lab_session::kPassword, "0", "10" }, log, 120000)),
            0)
            << program << "\n"
            << read_file(log);
        const std::string out = read_file(log);
        EXPECT_NE(out.find("login: success"), std::string::npos) << out;
        std::smatch frames;
        ASSERT_TRUE(std::regex_search(out, frames, std::regex(R"(frames: (\d+))"))) << program << "\n" << out;
        EXPECT_GE(std::stoi(frames[1].str()), 10) << out;

        // What the device got.
        auto got = received();
        EXPECT_FALSE(got["LOGIN"].empty()) << program;
        bool image_query = false;
        for (const Json::Value& q : got["QUERY_PARAM"])
            image_query = image_query || q["msg"].asInt() == 508;
        EXPECT_TRUE(image_query) << program;
        EXPECT_FALSE(got["STREAM_OPEN"].empty()) << program;
    };
    for (const std::string& program :
        { by_cmake + "/preview_frames", by_pkg_config + "/preview_frames", prefix + "/bin/preview_frames" })
        runs_against_the_recorder(program);

    // The prefix moves: a client linked against its old place no longer
    // finds the library; the one in the prefix, relative to itself, does.
    const std::string moved = tmp.file("moved-prefix");
    fs::rename(prefix, moved);
    EXPECT_FALSE(loads(by_pkg_config + "/preview_frames", tmp.file("loads.log")))
        << "the client built against the old place still finds a library:\n"
        << read_file(tmp.file("loads.log"));
    EXPECT_TRUE(loads(moved + "/bin/preview_frames", tmp.file("loads.log")))
        << read_file(tmp.file("loads.log"));
    runs_against_the_recorder(moved + "/bin/preview_frames");
}

} // namespace install_lab_test
