// crashmail at B tosses the packets binkd received from A into a *.MSG
// netmail area: each message arrives as A's matrix area held it, with
// Pelto's Via line.
#include "e2e/e2e_fixture.h"

namespace {

// The four numbers of an address as a vector, for readable failures.
std::vector<int> origin(const StoredMessage& m) {
    return {m.orig_zone, m.orig_net, m.orig_node, m.orig_point};
}
std::vector<int> destination(const StoredMessage& m) {
    return {m.dest_zone, m.dest_net, m.dest_node, m.dest_point};
}

bool has_pelto_via(const std::string& text) {
    for (const std::string& k : kludge_lines(text))
        if (k.rfind("Via Pelto V3.01P 2:250/100.0@fidonet, ", 0) == 0) return true;
    return false;
}

}  // namespace

TEST_F(PeerTest, CrashmailTossesEveryMessageAsTheMatrixAreaHeldIt) {
    REQUIRE_PEER(binkd_program());
    REQUIRE_PEER(crashmail_program());
    std::vector<SampleMail> mail = sample_mail();
    write_messages(mail);
    write_attached_files();
    std::map<std::string, StoredMessage> sent;
    for (const auto& [name, bytes] : snapshot(a_netmail)) {
        StoredMessage m;
        ASSERT_TRUE(parse_stored_message(bytes, m));
        sent[m.subject] = m;
    }
    ProcessResult r = pelto({"matrix"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    ASSERT_TRUE(binkd_session()) << read_file(a.log());

    std::string prefs = b_work + "/crashmail.prefs";
    write_file(prefs, crashmail_config_text("2:250/200.0", b.inbound, b_netmail, b_bad, b_work));
    r = run_program(crashmail_program(), {"SETTINGS", prefs, "TOSS"}, b.dir, "", 60);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(list_dir(b_bad), std::vector<std::string>()) << read_file(b_work + "/crashmail.log");

    std::map<std::string, StoredMessage> tossed;
    for (const auto& [name, bytes] : snapshot(b_netmail)) {
        StoredMessage m;
        ASSERT_TRUE(parse_stored_message(bytes, m)) << name;
        EXPECT_EQ(tossed.count(m.subject), 0u) << "tossed twice: " << m.subject;
        tossed[m.subject] = m;
    }
    ASSERT_EQ(tossed.size(), sent.size()) << read_file(b_work + "/crashmail.log");
    for (const auto& [subject, s] : sent) {
        SCOPED_TRACE(subject);
        ASSERT_EQ(tossed.count(subject), 1u);
        const StoredMessage& t = tossed[subject];
        EXPECT_EQ(t.from, s.from);
        EXPECT_EQ(t.to, s.to);
        EXPECT_EQ(t.date, s.date);
        // The bits that travel in a packet: private, file attached, receipts.
        EXPECT_EQ(t.attribute & 0x7011, s.attribute & 0x7011);
        // mkmsg writes the zones and points into A's headers as well, so both
        // sides carry the full addresses.
        EXPECT_EQ(origin(t), origin(s));
        EXPECT_EQ(destination(t), destination(s));
        for (const char* kludge : {"INTL", "FMPT", "TOPT", "MSGID", "FLAGS"}) {
            bool in_sent = false, in_tossed = false;
            std::string value = kludge_value(s.text, kludge, &in_sent);
            std::string arrived = kludge_value(t.text, kludge, &in_tossed);
            if (!in_sent) continue;
            EXPECT_TRUE(in_tossed) << kludge;
            EXPECT_EQ(arrived, value) << kludge;
        }
        EXPECT_EQ(body_lines(t.text), body_lines(s.text));
        EXPECT_TRUE(has_pelto_via(t.text)) << t.text;
    }
}
