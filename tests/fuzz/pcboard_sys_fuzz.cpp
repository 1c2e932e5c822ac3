// Feeds arbitrary bytes to the door as PCBOARD.SYS: the read and the check
// that a caller is logged in, the values taken from the record, and the
// write-back, which must give PCBoard every byte it read (up to the record
// and the 1000 bytes after it) but the conference number the door sets, and
// no more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "support/pcboard_fixtures.h"
#include "tests/fuzz/door_files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (door_files_fuzz::set_up(), true);
    (void)ready;
    using door_files_fuzz::dos_file;
    door_files_fuzz::write_file("PCBOARD.SYS", data, size);
    door.pcboard_sys_path = dos_file("PCBOARD.SYS");
    reset_pcboard_sys();
    reset_user_rec();
    read_pcboard_sys();
    if (pcbsys.pcbsys_len > pcbsys_size || pcbsys.pcbsys_ext_len > pcbsys_ext_size) std::abort();
    if (pcbsys.pcbsys_len + pcbsys.pcbsys_ext_len != (size < 1144 ? size : 1144)) std::abort();
    // The fatal path ends the process: only a logged-in record goes on.
    if (pcbsys_not_logged_in()) return 0;
    door.run_mode = '-';
    load_pcboard_sys();
    if (door.caller_speed.size() > 8 || door.caller_first_name.size() > 20 ||
        door.caller_language.size() > 4)
        std::abort();
    user.user_rec.ur_last_conf = static_cast<std::uint8_t>(size);
    save_pcboard_sys();

    std::string expected(reinterpret_cast<const char*>(data), size < 1144 ? size : 1144);
    // The conference number goes wherever the bytes read reach it.
    constexpr std::size_t conference = test::pcbsys_at::conference;
    if (expected.size() > conference) expected[conference] = static_cast<char>(size & 0xFF);
    if (expected.size() > conference + 1) expected[conference + 1] = 0;
    if (door_files_fuzz::read_file("PCBOARD.SYS") != expected) std::abort();
    return 0;
}
