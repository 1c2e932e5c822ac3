// Feeds arbitrary bytes to the door as PCBoard's USERS file: the caller's
// record (its number from the first two bytes, within the file), the values
// taken from it (the security level with or without expiry, the conference,
// the name from PCBOARD.SYS) and the write-back, which leaves the whole file
// as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/user_record.h"
#include "kit/support/heap_strings.h"
#include "support/pcboard_fixtures.h"
#include "tests/fuzz/door_files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (door_files_fuzz::set_up(), true);
    (void)ready;
    namespace at = test::user_rec_at;
    if (size < 3) return 0;
    const std::size_t records = (size - 3) / at::size;
    // A record beyond the end is the fatal path: only records in the file.
    if (records == 0 || records > 0xFFFF) return 0;
    const std::uint16_t number = static_cast<std::uint16_t>(1 + (data[0] | data[1] << 8) % records);
    const std::uint8_t flags = data[2];
    door_files_fuzz::write_file("USERS", data + 3, size - 3);

    reset_pcboard_sys();
    reset_pcboard_dat();
    reset_user_rec();
    savestr(pcbdat_config.users_file_name, door_files_fuzz::dos_file("USERS"));
    pcbdat_config.subscription_mode = (flags & 1) != 0;
    pcbsys.pcbsys_rec.ps_user_record.set(number);
    // The caller's full name: the record's first 25 bytes, whatever they are.
    std::memcpy(pcbsys.pcbsys_rec.ps_full_name, data + 3 + (number - 1) * at::size, 25);
    load_user_rec();
    if (door.caller_name.size() > 25) std::abort();
    const std::uint8_t* rec = data + 3 + std::size_t(number - 1) * at::size;
    if (door.security_level != rec[at::security] &&
        door.security_level != rec[at::expired_security])
        std::abort();
    if (door.current_conference != 0) std::abort();
    save_user_rec();
    const std::string now = door_files_fuzz::read_file("USERS");
    if (now.size() != size - 3 || std::memcmp(now.data(), data + 3, size - 3) != 0) std::abort();
    free_str(pcbdat_config.users_file_name);
    return 0;
}
