// What a client sends a simulated device's echo path ("/API/Test/Echo"):
// any method and body come back as a JSON answer that names them.
//   the input: the method, a line feed, the body
#include "fuzz.h"
#include "web/echo_path.h"

#include <string>

namespace devsim_echo_path
{

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string method = input.substr(0, split);
    const std::string body = split == std::string::npos ? std::string() : input.substr(split + 1);
    const devsim::WebAnswer answer = devsim::echoAnswer(method, body);
    vlfuzz::check_output_json(answer.body.c_str());
    return 0;
}

} // namespace devsim_echo_path
