// A small system for the netmail tests: the matrix mail area, the BinkleyTerm
// outbound of the default domain fidonet (zone 2) and of othernet (zone 99),
// an AdeptXBBS outbound, the system addresses 2:250/1@fidonet and 1:105/1,
// a log file, the headless console, and the clock stopped at
// 2 January 1996 09:05:07 UTC. Stored messages are built byte by byte.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/address.h"
#include "common/config.h"
#include "netmail/message.h"
#include "support/pelto_fixture.h"
#include "support/test_support.h"

inline constexpr time_t kTestNow = 820573507;  // 1996-01-02 09:05:07 UTC

// The header fields of a stored message that the tests vary.
struct StoredMsg {
    std::string from = "Ann Sender";
    std::string to = "Bob Receiver";
    std::string subject = "Hello";
    std::string date = "02 Jan 96  09:00:00";
    int orig_net = 250, orig_node = 1, dest_net = 250, dest_node = 100;
    int header_zones = 3;  // both zone words; the reader must ignore them
    uint16_t attribute = 0;
    int cost = 0;
    std::string text = "Some text\r";  // kludge lines included; a NUL is added
};

// The 190-byte header and the text of a stored message, ending in a NUL.
std::string stored_message_bytes(const StoredMsg& m);
void set_mtime(const std::string& path, time_t when);
time_t get_mtime(const std::string& path);
uint16_t le16_at(const std::string& bytes, size_t offset);

class NetmailTest : public PeltoTest {
  protected:
    std::string matrix, out, other, adept, log_path;

    void SetUp() override;
    void TearDown() override;

    static FtnAddress addr(const char* text);
    void add_system(const char* text);
    void use_adept() { config.adept = 1; }
    // Writes `name` into the matrix mail area; returns its path.
    std::string put_message(const std::string& name, const StoredMsg& m);
    // Scans the matrix mail area to its only (first) message.
    MessageRecord read_only_message(const StoredMsg& m);
    std::string ob(const std::string& name) const { return out + "/" + name; }
    std::string ad(const std::string& name) const { return adept + "/" + name; }
    std::string log_text() const { return read_file(log_path); }
};

// A netmail test with its log open, as a packing run has it.
class LoggedNetmailTest : public NetmailTest {
  protected:
    void SetUp() override {
        NetmailTest::SetUp();
        log_open();
    }
    void TearDown() override {
        log_close();
        NetmailTest::TearDown();
    }
    std::string take_log() { return PeltoTest::take_log(log_path); }
};
