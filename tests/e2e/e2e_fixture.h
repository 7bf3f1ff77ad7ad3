// Two FidoNet nodes on loopback for the end-to-end tests. A (2:250/100) is
// a Pelto system: its matrix mail area is written by mkmsg, its BinkleyTerm
// outbound is filled only by `pelto`, and binkd sends it. B (2:250/200)
// runs binkd as the answering side and crashmail as its tosser. Everything
// lives in one temporary directory; every process is bounded in time.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/peers.h"
#include "support/ftn_files.h"
#include "support/test_support.h"

// One netmail of A's matrix area and where `pelto pack` must put it.
struct SampleMail {
    const char* file;         // the stored message
    const char* packet_ext;   // extension of B's packet it goes into
    std::string description;  // mkmsg lines after "message FILE"
};

class PeerTest : public ::testing::Test {
  protected:
    TempDir tmp;
    BinkdNode a, b;
    std::string a_netmail, a_files;
    std::string b_netmail, b_bad, b_work;

    void SetUp() override;

    // The netmail the tests send from A to B: every flavour, attaches with
    // KFS and TFS and a plain one, and a file request.
    std::vector<SampleMail> sample_mail() const;
    // Writes the messages into A's matrix area with mkmsg.
    void write_messages(const std::vector<SampleMail>& mail);
    // Files that the attaches and the route file send, with bytes that
    // survive no careless copy (NULs, CR/LF, 0x1A, high bytes).
    std::string file_path(const std::string& name) const { return a_files + "/" + name; }
    void write_attached_files();

    // `pelto` in A's directory.
    ProcessResult pelto(const std::vector<std::string>& args);
    // B answers, A calls B once and quits when its queue is empty. True when
    // A's binkd ended by itself with exit code 0 within the time limit.
    bool binkd_session();

    std::string outbound_file(const std::string& name) const { return a.outbound + "/" + name; }
    // Every file of a directory, name to bytes.
    static std::map<std::string, std::string> snapshot(const std::string& dir);
};

// Skips the test, naming the packages, when a peer program is missing.
#define REQUIRE_PEER(program)                                                                     \
    do {                                                                                          \
        if ((program).empty()) GTEST_SKIP() << "FidoNet peer programs missing: " << kPeerInstall; \
    } while (0)
