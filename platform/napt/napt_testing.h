// What a unit test sees of the NAPT library besides the table: the calls made, in order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace napt::testing {

// A port forward as the tables hold it.
inline constexpr const char* kForward = "pf:1:TCP:192.168.1.10:80-80:any:8080-8080";

// While set, every library call is noted: "cpm_add <text>", "cpm_edit <new> <old>", "cpt_flush", ...
extern std::vector<std::string>* calls;

// Notes the calls for the life of the object.
class call_log {
  public:
    call_log() { calls = &noted_; }
    ~call_log() { calls = nullptr; }
    call_log(const call_log&) = delete;
    call_log& operator=(const call_log&) = delete;

    std::vector<std::string> take() { return std::exchange(noted_, {}); }

  private:
    std::vector<std::string> noted_;
};

}  // namespace napt::testing
