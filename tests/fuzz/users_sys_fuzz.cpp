// Feeds arbitrary bytes to the door as USERS.SYS: the load (a short record
// goes on with zero bytes for what the file lacked) and the save, which
// changes the update mark and the bytes-today counter the door set, and
// nothing else, not even the bytes after the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/pcbfiles/users_sys.h"
#include "support/bytes.h"
#include "support/pcboard_fixtures.h"
#include "tests/fuzz/door_files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (door_files_fuzz::set_up(), true);
    (void)ready;
    namespace at = test::users_sys_at;
    // Shorter than its header, the file ends the run (exit code 0).
    if (size < at::header_size) return 0;
    door_files_fuzz::write_file("users.sys", data, size);
    door.system_dir = door_files_fuzz::dos_dir;
    reset_users_sys();
    load_users_sys();
    const auto* rec = reinterpret_cast<const std::uint8_t*>(&usersys.users_sys_rec);
    for (std::size_t i = 0; i < sizeof usersys.users_sys_rec; ++i) {
        const std::uint8_t want = at::header_size + i < size ? data[at::header_size + i] : 0;
        if (rec[i] != want) std::abort();
    }
    const std::int32_t today = usersys.users_sys_rec.us_bytes_today.get();
    usersys.users_sys_rec.us_bytes_today.set(~today);
    save_users_sys();

    std::string expected(reinterpret_cast<const char*>(data), size);
    if (expected.size() < at::size) expected.resize(at::size, '\0');
    test::put8(expected, at::updated, 1);
    test::put32(expected, at::bytes_today, ~static_cast<std::uint32_t>(today));
    if (door_files_fuzz::read_file("users.sys") != expected) std::abort();
    return 0;
}
