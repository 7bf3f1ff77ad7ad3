// Every screen that asks for an address, under the one table of typed
// texts: a text that is no complete system address is refused with its
// reason and asked for again, and after Esc the outbound holds nothing new.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interactive/browser.h"
#include "interactive/screens.h"
#include "platform/fs.h"
#include "support/ftn_files.h"
#include "tests/interactive/interactive_fixture.h"

namespace {

enum : uint16_t { KEY_ALT_L = 0x2600 };

class AddressDialogsTest : public InteractiveTest {
  protected:
    // Every file and directory below the temporary directory.
    std::vector<std::string> tree() const {
        std::vector<std::string> all;
        std::function<void(const std::string&)> walk = [&](const std::string& d) {
            for (const std::string& name : list_dir(d)) {
                all.push_back(d + "/" + name);
                if (fs_is_dir((d + "/" + name).c_str())) walk(d + "/" + name);
            }
        };
        walk(out);
        return all;
    }
};

struct Dialog {
    const char* name;
    bool outbound;                 // asks for a destination in the outbound
    std::vector<uint16_t> before;  // keys that reach the address entry
    std::vector<uint16_t> after;   // keys that leave the screen after Esc there
    std::function<void(Session&)> run;
};

TEST_F(AddressDialogsTest, EveryDialogRefusesWhatIsNoSystemAddress) {
    // A packet for the browser's redirect.
    write_file(ob("00FA0005.OUT"), test_packet(2, 250, 5, 0, ""));
    const Dialog dialogs[] = {
        {"Poll Node", true, {}, {}, poll_node},
        {"Request Files", true, {}, {}, request_files},
        {"File Attach", true, {}, {}, attach_files},
        {"Enter Message", true, {}, {}, message_entry},
        {"Progress", true, {}, {}, create_progress},
        {"Create Point Directory", true, {key_for_char('P')}, {}, directories_menu},
        {"Node Edit", false, {KEY_ALT_L}, {KEY_ESC}, node_editor},
        // N, then Normal in the flavour chooser.
        {"Redirect", true, {key_for_char('N'), KEY_ENTER}, {KEY_ESC}, outbound_browser},
    };
    const std::vector<std::string> before = tree();
    for (const Dialog& d : dialogs) {
        for (const AddressCase& c : kAddressTable) {
            if (address_taken(c)) continue;
            // Texts only an outbound refuses are taken by the node editor.
            std::string reason = c.result;
            if (!d.outbound && reason.rfind("Unable", 0) == 0) continue;
            SCOPED_TRACE(std::string(d.name) + ": " + c.typed);
            con_headless_clear();
            session.last_address_set = 0;
            Screens::record();
            for (uint16_t k : d.before) keys({k});
            type(c.typed);
            keys({KEY_ENTER});
            keys({KEY_ENTER, KEY_ESC});  // the notice's key; Esc in the entry asked again
            for (uint16_t k : d.after) keys({k});
            size_t queued = con_headless_pending();
            d.run(session);
            // Every key was read: none replayed into the screens after.
            EXPECT_EQ(con_headless_pending(), 0u) << queued;
            bool shown = false;
            for (size_t i = 0; i < Screens::seen.size(); ++i)
                shown = shown || Screens::shows(i, reason);
            EXPECT_TRUE(shown) << reason;
            EXPECT_EQ(tree(), before);
        }
    }
}

}  // namespace
