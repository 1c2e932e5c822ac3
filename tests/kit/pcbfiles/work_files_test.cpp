/*
 * Checks the file names that `setup_door_files` puts into `work_files`. They are built from the
 * user's file number, the archive extension, the network settings and the CAPFILE environment
 * variable, so all of these must be set before the call.
 */
#include "kit/pcbfiles/work_files.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/support/heap_strings.h"
#include "tests/kit/pcbfiles/node_fixture.h"

namespace {

class WorkFiles : public pcbtest::node_test {};

TEST_F(WorkFiles, NamesFromTheUserRecordAndPcboardDat) {
    struct names_case {
        std::uint8_t file_number;
        const char* archive_ext;
        bool network;
        const char* capfile;  // nullptr: unset
        const char* scratch;
        const char* capture;
    };
    // The scratch name is the file number in decimal plus the extension. The capture name is
    // CAPFILE if that is not empty; otherwise it is DEBUG, with the node number added only on a
    // network.
    const names_case cases[] = {
        {0, ".ZIP", false, nullptr, "0.ZIP", "DEBUG.OUT"},
        {255, ".arc", false, nullptr, "255.ARC", "DEBUG.OUT"},
        {12, ".ZIP", true, nullptr, "12.ZIP", "DEBUG2.OUT"},
        {12, ".ZIP", true, "", "12.ZIP", "DEBUG2.OUT"},
        {7, ".LZH", true, "C:\\LOGS\\cap.txt", "7.LZH", "C:\\LOGS\\cap.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scratch) + " / " + c.capture);
        reset_pcboard_dat();
        user.user_rec.ur_file_number = c.file_number;
        pcbdat_config.archive_ext = c.archive_ext;
        pcbdat_config.network = c.network;
        savestr(pcbdat_config.node_number, "2");
        if (c.capfile) {
            dos::setenv("CAPFILE", c.capfile);
        } else {
            dos::unsetenv("CAPFILE");
        }
        setup_door_files();
        EXPECT_EQ(work_files.scratch_name.str(), c.scratch);
        EXPECT_EQ(work_files.mail_name.str(), c.scratch);
        EXPECT_EQ(work_files.result_file_name.str(), "\\$DOOR.RES");
        EXPECT_EQ(work_files.capture_name.str(), c.capture);
    }
    dos::unsetenv("CAPFILE");
}

TEST_F(WorkFiles, LongNamesAreCutAtFifty) {
    // 63 characters in all, so 13 of the X's are cut.
    const std::string long_name = "C:\\" + std::string(60, 'X');
    dos::setenv("CAPFILE", long_name);
    setup_door_files();
    EXPECT_EQ(work_files.capture_name.str(), long_name.substr(0, 50));
    // CAPFILE would win over the DEBUG name tested next, so it has to go first.
    dos::unsetenv("CAPFILE");

    pcbdat_config.network = true;
    savestr(pcbdat_config.node_number, std::string(60, '9'));
    setup_door_files();
    // DEBUG takes 5 of the 50 characters, leaving 45 for the node number and none for .OUT.
    EXPECT_EQ(work_files.capture_name.str(), "DEBUG" + std::string(45, '9'));
}

}  // namespace
