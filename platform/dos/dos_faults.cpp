// Injected faults and call counts of the DOS file services.
#include "platform/dos/dos_faults.h"

#include <array>

namespace dos {

namespace {

struct service_state {
    int calls = 0;
    std::uint16_t code = 0;
    int times = 0;  // < 0: until cleared
    int pass = 0;   // calls that go through before the failures start
};
// The faults tests inject: one counter and one pending fault per service.
struct faults_state {
    std::array<service_state, service_count> services{};
};
constinit faults_state faults;

}  // namespace

bool take_injected_error(service which, result& out) {
    service_state& s = faults.services[std::size_t(which)];
    ++s.calls;
    if (s.times == 0) return false;
    if (s.pass > 0) {
        --s.pass;
        return false;
    }
    if (s.times > 0) --s.times;
    out = result::error(s.code);
    return true;
}

void inject_error(service which, std::uint16_t code, int times, int pass_first) {
    service_state& s = faults.services[std::size_t(which)];
    s.code = code;
    s.times = times;
    s.pass = times == 0 ? 0 : pass_first;
}

int call_count(service which) {
    return faults.services[std::size_t(which)].calls;
}

void reset_faults() {
    faults = {};
}

}  // namespace dos
